window.ZA_STRINGS = {"zh-cn": {}, "en-us": {}};
