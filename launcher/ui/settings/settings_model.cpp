/*
 * Turns a SettingsState into strings, option lists and flags ready for the settings window, and
 * turns the window's clicks into calls of the supplied actions. set_state() replaces the state,
 * and refresh() derives the shown values from it and ends with a single changed(). The choose and
 * set methods leave state_ alone, so a choice shows up only when a new state is set. Language and
 * graphics indexes refer to the same arrays the option lists were built from, which keeps position
 * and value in step.
 */
#include "launcher/ui/settings/settings_model.h"

#include "launcher/ui/shell/graphics_choice.h"

namespace tavrin::launcher::ui {

namespace {

using i18n::LocalizedText;

// The result is a plain string that does not follow a later change of language, so refresh() has
// to run again to replace it.
QString text(const LocalizedText& localized) {
  return QString::fromStdString(i18n::resolve_localized_text(localized));
}
QString text_id(std::string_view id) { return text(LocalizedText(id)); }
// The length is passed along because a string_view need not end in a null character.
QString utf8(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The order here is both the order of the options and the meaning of the index in
// chooseLanguage(): 0 is En, 1 is Es, 2 is Fr.
constexpr std::array<core::Language, 3> languages = {core::Language::En, core::Language::Es,
                                                     core::Language::Fr};

// The window's fixed texts, by message id.
constexpr std::string_view fixed_texts[] = {
    "settings-window-title",   "settings-heading",       "settings-appearance",
    "settings-graphics",       "settings-updates",       "settings-troubleshoot",
    "settings-language",       "settings-language-help", "settings-scene",
    "settings-scene-dusk",     "settings-scene-moonlit", "settings-character",
    "settings-character-help", "settings-graphics-api",  "settings-graphics-api-help",
    "settings-graphics-cards", "settings-auto-update",   "settings-auto-update-help",
    "settings-parallel",       "settings-parallel-help", "settings-reopen",
    "settings-reopen-help",    "settings-logs",          "settings-logs-help",
    "settings-open-logs",      "update-title",           "common-close",
};

}  // namespace

SettingsModel::SettingsModel(SettingsActions actions, QObject* parent)
    : QObject(parent), actions_(std::move(actions)) {
  // Fills the fields from the default state, so the window has texts to show before the first
  // set_state().
  refresh();
}

void SettingsModel::set_state(SettingsState state) {
  state_ = std::move(state);
  refresh();
}

void SettingsModel::refresh() {
  texts_.clear();
  // Each text is stored under its own message id, so a fixed text the window looks up must also be
  // listed in fixed_texts.
  for (std::string_view id : fixed_texts) texts_.insert(utf8(id), text_id(id));

  // Worked out once, so the label and the checked option cannot disagree.
  const core::Language shown = shown_language(state_.preferences, state_.detected_language);
  language_label_ = utf8(language_name(shown));
  language_options_.clear();
  for (core::Language language : languages) {
    language_options_.push_back(
        QVariantMap{{"label", utf8(language_name(language))}, {"checked", language == shown}});
  }

  // The label, the check mark and the unsupported line all use this value and not the raw
  // preference.
  const core::GraphicsApi effective = effective_graphics_api(state_.preferences.graphics_api);
  graphics_api_label_ = text(ui::graphics_api_label(effective));
  graphics_api_options_.clear();
  graphics_option_lines_.clear();
  for (core::GraphicsApi api : platform_graphics_apis) {
    graphics_api_options_.push_back(
        QVariantMap{{"label", text(ui::graphics_api_label(api))}, {"checked", api == effective}});
    // Filled in the same loop as the options, so line i describes option i.
    graphics_option_lines_.push_back(text(graphics_option_line(api)));
  }
  auto unsupported = unsupported_api_line(state_.adapters, effective);
  // Assigned in both cases, so a warning from an earlier state disappears when it no longer
  // applies.
  unsupported_line_ = unsupported ? text(*unsupported) : QString();
  auto note = adapter_note(state_.adapters);
  cards_note_ = note ? text(*note) : QString();
  cards_.clear();
  for (const auto& card : adapter_cards(state_.adapters.adapters)) {
    cards_.push_back(QVariantMap{{"name", QString::fromStdString(card.name)}, {"line", text(card.line)}});
  }

  const LauncherUpdateRow row = launcher_update_row(state_.launcher_update);
  update_status_ = text(row.status);
  // Holds the button's id, which clickUpdateButton() later compares. An empty id means the row has
  // no button, and then no caption is looked up.
  update_button_ = utf8(row.button);
  update_button_caption_ = row.button.empty() ? QString() : text_id(row.button_caption);
  update_button_enabled_ = row.button_enabled;
  version_line_ =
      text(LocalizedText("settings-launcher-version").with_str_arg("version", state_.launcher_version));
  // Sent last, so whoever reads the fields in response finds them all from the same state.
  emit changed();
}

namespace {

// Args is deduced from the action and from the arguments, and the two must agree exactly: passing
// an int to an action that takes a bool does not compile. An action left empty is skipped.
template <typename... Args>
void call(const std::function<void(Args...)>& action, Args... args) {
  if (action) action(args...);
}

}  // namespace

void SettingsModel::chooseLanguage(int index) {
  // The test for negative values must come before the cast, which would turn -1 into a huge index.
  // With three languages, 0 to 2 pass and 3 is ignored.
  if (index < 0 || index >= static_cast<int>(languages.size())) return;
  call(actions_.choose_language, languages[static_cast<std::size_t>(index)]);
}

// The index goes on as it came, with no range check here, so the action has to be ready for any
// int.
void SettingsModel::chooseScene(int index) { call(actions_.choose_scene, index); }

void SettingsModel::setShowCharacter(bool on) { call(actions_.set_show_character, on); }

void SettingsModel::chooseGraphicsApi(int index) {
  // Bounded by the list for this platform, so the accepted range follows the number of options
  // refresh() built.
  if (index < 0 || index >= static_cast<int>(platform_graphics_apis.size())) return;
  call(actions_.choose_graphics_api, platform_graphics_apis[static_cast<std::size_t>(index)]);
}

void SettingsModel::setAutoUpdate(bool on) { call(actions_.set_auto_update, on); }

void SettingsModel::setParallelDownloads(bool on) { call(actions_.set_parallel_downloads, on); }

void SettingsModel::setRestartAfterUpdate(bool on) { call(actions_.set_restart_after_update, on); }

void SettingsModel::clickUpdateButton() {
  // Checked here as well as shown in the window, so a click that arrives after a refresh disabled
  // the button has no effect.
  if (!update_button_enabled_) return;
  // Stays null for an empty or unknown id, and the click then does nothing. These ids are not the
  // ones LauncherUpdateModel::press() knows: "launcher-check" here is "update-check" there, so
  // they cannot be passed on unchanged.
  std::function<void()>* action = nullptr;
  if (update_button_ == QLatin1String("launcher-check")) action = &actions_.check_launcher_update;
  if (update_button_ == QLatin1String("launcher-download")) action = &actions_.download_launcher_update;
  if (update_button_ == QLatin1String("launcher-restart")) action = &actions_.apply_launcher_update;
  if (action && *action) (*action)();
}

void SettingsModel::openLogs() {
  if (actions_.open_logs) actions_.open_logs();
}

void SettingsModel::close() {
  if (actions_.close) actions_.close();
}

}  // namespace tavrin::launcher::ui
