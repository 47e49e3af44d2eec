#include <link.h>

#include "crash/build_id.h"

namespace tavrin::crash {
namespace {

// Reads the note segments of the main program as the loader mapped them.
int find_in_main_program(dl_phdr_info* info, std::size_t, void* argument) {
  auto& found = *static_cast<std::optional<std::string>*>(argument);
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type != PT_NOTE) continue;
    const auto* start = reinterpret_cast<const std::byte*>(info->dlpi_addr + header.p_vaddr);
    found = build_id_from_elf_notes({start, header.p_memsz}, header.p_align);
    if (found) break;
  }
  return 1;  // the main program comes first; the shared objects are not ours
}

std::string compute_build_id() {
  std::optional<std::string> found;
  ::dl_iterate_phdr(find_in_main_program, &found);
  return found.value_or("unknown");
}

}  // namespace

std::string executable_build_id() {
  static const std::string id = compute_build_id();
  return id;
}

}  // namespace tavrin::crash
