/*
 * Connects a game launch to the launcher's process-wide telemetry and crash data through a shell
 * that keeps no state of its own, so one shared instance is enough.
 */
#include "launcher/ui/shell/launch_shell.h"

#include "launcher/services/panic_hooks.h"
#include "launcher/services/telemetry_gateway.h"
#include "launcher/services/telemetry_layers.h"

namespace tavrin::launcher::ui {
namespace {

class ProgramShell final : public core::game::LaunchShell {
 public:
  void use_game_token_provider(const std::shared_ptr<core::game::TokenBroker>& broker) override {
    // A null broker changes nothing: a provider set earlier stays in place.
    if (!broker) return;
    // Weak: telemetry never keeps a finished game's broker alive, and a
    // stopped broker gives no token.
    std::weak_ptr<core::game::TokenBroker> weak = broker;
    // The subject is read once, here; the token is asked of the broker on each call of the
    // provider.
    services::telemetry_auth().set_provider(broker->account_subject(),
                                            [weak]() -> std::optional<std::string> {
                                              auto live = weak.lock();
                                              if (!live || live->stopped()) return std::nullopt;
                                              return live->peek_game_token();
                                            });
  }

  std::optional<std::string> traceparent(const core::SpanRef& span) override {
    return services::traceparent_of(span.get());
  }

  void record_game_version(const std::optional<std::string>& version) override {
    // Without a version, the one recorded before stands.
    if (version) services::record_last_game_version(*version);
  }
};

}  // namespace

core::game::LaunchShell& launcher_shell() {
  // Built on the first call and shared by later ones.
  static ProgramShell shell;
  return shell;
}

}  // namespace tavrin::launcher::ui
