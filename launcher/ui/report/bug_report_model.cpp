/*
 * Connects the report window to its state: the getters derive what is shown from that state, and
 * the actions change it through the state functions and then emit `changed`. Attaching goes from
 * the picker through a chain of background checks, one per file. Sending goes from the token
 * request through background assembly to the uploader, whose answers return through
 * apply_outcome(). The phase in the state decides which actions are accepted at each point.
 */
#include "launcher/ui/report/bug_report_model.h"

#include <QPointer>
#include <QVariantMap>

#include "launcher/services/bug_report.h"
#include "launcher/ui/kit/background.h"

namespace tavrin::launcher::ui {

using i18n::LocalizedText;

namespace {

// Resolves the text at each call instead of storing it, so the next read after a language change
// gives the new language.
QString text_of(const LocalizedText& text) {
  return QString::fromStdString(i18n::resolve_localized_text(text));
}
QString text_of(std::string_view id) { return QString::fromStdString(i18n::translate(id)); }

}  // namespace

BugReportModel::BugReportModel(ReportHost& host, ScreenshotPicker& picker,
                               std::shared_ptr<const bugreport::ScreenshotCodec> codec, QObject* parent)
    : QObject(parent), host_(host), picker_(picker), codec_(std::move(codec)) {}

// A name comes back only in the Submitted phase. Before that nothing has been queued, and the
// pending callbacks find the model gone. submitted_to_ is the uploader that took the report, so
// the host need not be asked again.
BugReportModel::~BugReportModel() {
  // A report whose first answer has not come is withdrawn with the window.
  if (auto name = report_to_withdraw(state_); name && submitted_to_)
    bugreport::discard_report(*submitted_to_, *name);
}

ReportWindowView BugReportModel::view() const {
  return report_window_view(state_, host_.report_sign_in_state(), description_.toStdString());
}

void BugReportModel::update() { emit changed(); }

void BugReportModel::refresh() { emit changed(); }

QString BugReportModel::page() const {
  switch (view().page) {
    case ReportPage::Editing:
      return QStringLiteral("editing");
    case ReportPage::SignIn:
      return QStringLiteral("signIn");
    case ReportPage::Sent:
      return QStringLiteral("sent");
  }
  return QStringLiteral("editing");
}

void BugReportModel::set_description(const QString& text) {
  // Stopping on equal text keeps a two-way binding from the text field from going round in
  // circles.
  if (text == description_) return;
  description_ = text;
  emit descriptionChanged();
  // The counter and the Send button depend on the description too, and they listen to `changed`.
  emit changed();
}

QString BugReportModel::placeholder() const { return text_of("report-placeholder"); }
QString BugReportModel::reporting_as() const { return text_of(view().reporting_as); }

QString BugReportModel::counter() const {
  return QStringLiteral("%1 / %2").arg(view().characters).arg(report_description_max_chars);
}

QStringList BugReportModel::screenshot_names() const {
  QStringList names;
  for (const ReportScreenshot& shot : state_.screenshots) names << QString::fromStdString(shot.file_name);
  return names;
}

QString BugReportModel::screenshot_count() const { return text_of(view().screenshot_count); }
QString BugReportModel::notice() const { return state_.notice ? text_of(*state_.notice) : QString(); }

QString BugReportModel::left_today() const {
  const ReportWindowView shown = view();
  return shown.left_today ? text_of(*shown.left_today) : QString();
}

QString BugReportModel::send_label() const { return text_of(view().send_label); }
QString BugReportModel::sent_line() const { return text_of(view().sent_line); }

QVariantMap BugReportModel::texts() const {
  QVariantMap map;
  for (const char* id :
       {"report-what-went-wrong", "report-screenshots", "report-attach", "report-remove", "report-includes",
        "report-consent", "report-disabled", "report-sign-in-first", "report-finish-sign-in", "report-thanks",
        "account-sign-in", "common-cancel", "common-close"}) {
    map.insert(QString::fromLatin1(id), text_of(id));
  }
  return map;
}

void BugReportModel::requestSignIn() { host_.start_browser_sign_in(); }

void BugReportModel::pickScreenshots() {
  // Refuses while a picker or its file checks are running, or when the list is full, so a second
  // click does nothing.
  if (!start_screenshot_picking(state_)) return;
  update();
  // The picker may answer after the window has closed; the guarded pointer is then null and the
  // answer is dropped.
  QPointer<BugReportModel> self(this);
  picker_.pick_files(i18n::translate("report-attach-prompt"), [self](PickerAnswer answer) {
    if (!self) return;
    if (auto* failed = std::get_if<PickerFailed>(&answer)) {
      show_picker_failure(self->state_, failed->reason);
    } else if (auto* chose = std::get_if<PickerChose>(&answer); chose != nullptr && !chose->paths.empty()) {
      // Keeps picking marked as active during the checks. The path list is shared, so each step of
      // the chain can hold it without a copy.
      process_picked_files(self->state_);
      self->attach_next(std::make_shared<const std::vector<std::filesystem::path>>(std::move(chose->paths)),
                        0);
    } else {
      finish_screenshot_picking(self->state_);
    }
    self->update();
  });
}

// Handles the path at `index` and then calls itself for the next, which keeps the picker's order.
// With two paths it runs for 0 and 1, and the call with 2 ends the picking. A refused file leaves
// a notice but does not stop the chain.
void BugReportModel::attach_next(std::shared_ptr<const std::vector<std::filesystem::path>> paths,
                                 std::size_t index) {
  if (index >= paths->size()) {
    finish_screenshot_picking(state_);
    update();
    return;
  }
  const std::filesystem::path path = (*paths)[index];
  // The worker gets its own path and a shared codec and touches no member of the model. The second
  // lambda may use `this`, because it is dropped with the model.
  run_in_background(
      this, [path, codec = codec_] { return services::check_attachment(path, *codec); },
      [this, paths, index, name = services::display_file_name(path)](
          std::expected<std::string, services::AttachmentRefusal> checked) {
        if (checked) {
          add_picked_screenshot(state_, ReportScreenshot{std::move(*checked), name});
        } else {
          add_picked_screenshot(
              state_,
              std::unexpected(LocalizedText(services::attachment_refusal_message_id(checked.error().kind))
                                  .with_str_arg("name", checked.error().name)));
        }
        update();
        attach_next(paths, index + 1);
      });
}

void BugReportModel::removeScreenshot(int index) {
  // A negative index must stop before the cast to an unsigned type; one past the end is ignored by
  // remove_screenshot(). Outside Editing the screenshots are already part of a report on its way.
  if (index < 0 || state_.phase != ReportPhase::Editing) return;
  remove_screenshot(state_, static_cast<std::size_t>(index));
  update();
}

void BugReportModel::setConsent(bool value) {
  if (state_.phase != ReportPhase::Editing) return;
  state_.consent = value;
  update();
}

void BugReportModel::send() {
  const std::string description = description_.toStdString();
  // Asks the same rule as the Send button again, as the state may have changed since it was drawn.
  // A second click fails here because the phase has left Editing.
  if (!report_can_send(state_, host_.report_sign_in_state(), description)) return;
  std::shared_ptr<bugreport::UploaderHandle> uploader = host_.report_uploader();
  // Tested before start_sending(), so without an uploader the window stays editable and shows the
  // notice.
  if (!uploader) {
    state_.notice = LocalizedText("report-unavailable");
    update();
    return;
  }
  ReportSendContext context = host_.report_send_context();
  services::ReportInput input{.description = description,
                              .logs_folder = std::move(context.logs_folder),
                              .game_version = std::move(context.game_version),
                              .subject = std::move(context.subject)};
  if (context.refresh_token) input.known_secrets.push_back(*context.refresh_token);
  // The image bytes are copied: the window keeps its list, so the user can try again after a
  // refusal.
  for (const ReportScreenshot& shot : state_.screenshots) input.screenshots.push_back(shot.jpeg);

  // Must come before the token request, whose callback may run at once. Done afterwards, it would
  // overwrite the Editing phase set by an immediate refusal and leave the window stuck in Sending.
  start_sending(state_);
  update();
  QPointer<BugReportModel> self(this);
  host_.obtain_report_token([self, uploader, input = std::move(input)](ReportTokenResult token) mutable {
    if (!self) return;
    if (!token) {
      report_send_refused(self->state_, std::move(token.error()));
      self->update();
      return;
    }
    // The access token is known only now, so it joins the secrets just before assembly.
    input.known_secrets.push_back(std::move(*token));
    run_in_background(
        self.data(),
        [input = std::move(input)]() mutable { return services::assemble_bug_report(std::move(input)); },
        [self, uploader](bugreport::NewReport report) {
          // The state takes the report's name before the uploader gets the report, so an answer
          // can be matched to it. If the window is no longer sending, nothing is submitted.
          if (!queue_assembled_report(self->state_, report.name)) return;
          self->submitted_to_ = uploader;
          bugreport::submit_report(*uploader, std::move(report));
          self->update();
        });
  });
}

void BugReportModel::close() { emit closeRequested(); }

void BugReportModel::apply_outcome(const bugreport::ReportOutcome& outcome) {
  apply_report_outcome(state_, outcome);
  update();
}

}  // namespace tavrin::launcher::ui
