/*
 * Keeps a per-thread stack of settings scopes linked through outer_; scopes must end in reverse
 * order, or innermost points at a dead one.
 */
#include "png/codec_settings.h"

namespace png {

namespace {

thread_local const ScopedCodecSettings* innermost = nullptr;

}  // namespace

ScopedCodecSettings::ScopedCodecSettings(const TCodecSettings& settings)
    : settings_(settings), outer_(innermost) {
  innermost = this;
}

ScopedCodecSettings::~ScopedCodecSettings() {
  innermost = outer_;
}

TCodecSettings DefaultCodecSettings() {
  return innermost ? innermost->settings_ : TCodecSettings{};
}

}  // namespace png
