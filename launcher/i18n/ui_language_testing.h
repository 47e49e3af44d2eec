// For tests: the process's UI language set for as long as the guard lives,
// the earlier one put back after.
#pragma once

#include "launcher/i18n/localization.h"

namespace tavrin::launcher::i18n {

class ScopedUiLanguage {
 public:
  explicit ScopedUiLanguage(UiLanguage language) : before_(current_ui_language()) {
    set_current_ui_language(language);
  }
  ~ScopedUiLanguage() { set_current_ui_language(before_); }
  ScopedUiLanguage(const ScopedUiLanguage&) = delete;
  ScopedUiLanguage& operator=(const ScopedUiLanguage&) = delete;

 private:
  UiLanguage before_;
};

}  // namespace tavrin::launcher::i18n
