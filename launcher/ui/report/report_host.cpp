/*
 * Gets the access token for one report by one of three ways: a refusal, a token that is ready, or
 * a renewal on the background pool. The first two call `done` before the function returns, so the
 * caller must have its own state in order beforehand.
 */
#include "launcher/ui/report/report_host.h"

#include <QPointer>

#include "launcher/ui/kit/background.h"

namespace tavrin::launcher::ui {

void obtain_report_token(
    QObject* owner, const services::ReportTokenSituation& situation,
    std::function<std::expected<core::auth::AccountSession, services::TokenRefused>()> renew,
    std::function<void(core::auth::AccountSession)> adopt, std::function<void(ReportTokenResult)> done) {
  const services::ReportTokenCheck check =
      services::check_report_token(situation, platform::real_clock(), bugreport::report_token_slot());
  if (const auto* refused = std::get_if<services::TokenRefused>(&check)) {
    done(std::unexpected(i18n::LocalizedText(refused->message_id)));
    return;
  }
  if (const auto* ready = std::get_if<services::TokenReady>(&check)) {
    done(ready->access_token);
    return;
  }
  // The renewal's result reaches `done` even when the home screen is gone:
  // the report still gets its token, only the session is dropped.
  QPointer<QObject> home(owner);
  // The application object is the context here; with `owner` instead, the result would be lost
  // along with the home screen.
  run_in_background(QCoreApplication::instance(), std::move(renew),
                    [home, adopt = std::move(adopt), done = std::move(done)](
                        std::expected<core::auth::AccountSession, services::TokenRefused> renewed) {
                      if (!renewed) {
                        done(std::unexpected(i18n::LocalizedText(renewed.error().message_id)));
                        return;
                      }
                      // The token is copied out first because the session is moved into `adopt`.
                      // The session is adopted before `done` runs, so the home screen already has
                      // it when the report goes on.
                      std::string token = renewed->access_token;
                      if (home) adopt(std::move(*renewed));
                      done(std::move(token));
                    });
}

}  // namespace tavrin::launcher::ui
