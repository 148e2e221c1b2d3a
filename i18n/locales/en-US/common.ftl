## The language choice: each installed language with how much of it is translated.

common-locale-label = Language
common-locale-status-complete = Complete
common-locale-status-partial = Partly translated ({ $percent }%)
common-locale-status-missing = Not translated
