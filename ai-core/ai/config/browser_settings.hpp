// The settings of the browser tool, held under the configuration key `browser`: the tool drives a
// browser through a Node.js helper script and can fall back to fetching pages without one.
#pragma once

#include <cstdint>
#include <string>

#include "base/record/record.hpp"

namespace zelt::config {

// Every key has a default; the record default (no `browser` key) is the same. The two texts are
// stored as written, empty when none is given.
struct BrowserSettings {
  bool enabled = true;
  // Path of the helper script `browser-playwright.mjs`.
  std::string helper_script;
  bool headless = true;
  std::uint32_t timeout_secs = 30;
  // Without the browser automation, fetch pages plainly instead.
  bool fallback_fetch = true;
  // Container image the helper runs in (with Node.js, Playwright and Chromium); empty: on the host.
  std::string container_image;

  bool operator==(const BrowserSettings&) const = default;
};

constexpr auto record_fields(record::of<BrowserSettings>) {
  using R = BrowserSettings;
  using record::field;
  return record::describe<R>("BrowserSettings", record::defaults, field("enabled", &R::enabled),
                             field("helper_script", &R::helper_script), field("headless", &R::headless),
                             field("timeout_secs", &R::timeout_secs), field("fallback_fetch", &R::fallback_fetch),
                             field("container_image", &R::container_image));
}
ZELT_RECORD_CODEC_DECLARE(BrowserSettings);

}  // namespace zelt::config
