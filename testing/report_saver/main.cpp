// tavrin-report-saver <queue folder> <service address> <ca file> <subject> <token> [<checkpoint>#<n>]
//
// Submits one report (two screenshots and a log, from report_saver_report())
// to the uploader's worker over the queue folder, runs one pass over the
// queue against the report service at <service address>, trusting <ca file>,
// with the access token <token> of the account <subject>, and prints one
// line: "done". Exits 0, or 2 when the arguments are wrong.
//
// The last argument stops the process dead (SIGKILL, as a
// crash or a power cut would) at the n-th passing of that checkpoint.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "bugreport/upload_worker.h"
#include "platform/checkpoint.h"
#include "testing/report_saver/report_saver_report.h"

namespace {

using namespace tavrin;

int usage() {
  std::fprintf(stderr,
               "usage: tavrin-report-saver <queue folder> <service address> <ca file> <subject> <token> "
               "[<checkpoint>#<n>]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6 && argc != 7) return usage();
  if (argc == 7) {
    auto point = platform::parse_kill_point(argv[6]);
    if (!point) return usage();
    platform::kill_at(std::move(*point));
  }
  const std::string subject = argv[4];
  const std::string token = argv[5];
  bugreport::UploaderSettings settings{
      .queue_folder = argv[1],
      .service_base = argv[2],
      .tokens = [&]() -> std::optional<bugreport::ReportToken> {
        return bugreport::ReportToken{subject, token};
      },
      .http = {.trust = core::TrustAnchor::file(argv[3])},
  };
  const std::atomic<bool> enabled{true};
  std::atomic<bool> cancel{false};
  auto worker = bugreport::UploadWorker::create(settings, {enabled, cancel, {}, {}});
  if (!worker) {
    std::printf("error %s\n", worker.error().text().c_str());
    return 1;
  }
  worker->handle({bugreport::UploaderCommand::Submit{testing::report_saver_report(subject)}});
  worker->run_queue_pass();
  std::printf("done\n");
  return 0;
}
