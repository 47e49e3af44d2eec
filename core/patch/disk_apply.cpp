#include "core/patch/disk_apply.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "core/base/file_retry.h"
#include "core/base/verified_files.h"
#include "core/events/events.h"
#include "core/install/accounting.h"
#include "core/install/install_paths.h"
#include "core/install/release_paths.h"
#include "core/install/worker_crew.h"
#include "core/net/release_http.h"
#include "core/patch/delta_rebuild.h"
#include "core/patch/group_flush.h"
#include "core/patch/staged_files.h"
#include "platform/checkpoint.h"

namespace tavrin::core::patch {

namespace fs = std::filesystem;
using install::ChunkRef;
using install::ReleaseFile;
using install::VerifiedGroup;

namespace {

constexpr StaticText pipeline_target = "tavrin_launcher_core::patch::pipeline";

std::unexpected<PatchError> fail(PatchError::Variant variant) {
  return std::unexpected(PatchError(std::move(variant)));
}

bool overlaps(const ReleaseFile& file, const ChunkRef& chunk) {
  return std::max(file.offset, chunk.offset) <
         std::min(file.offset + file.size, chunk.offset + chunk.decoded_size);
}

class DiskApply final : public ObjectApply {
 public:
  DiskApply(const install::InstallStore& store, const ReleaseContext& context,
            const std::vector<VerifiedGroup>& groups, const install::FileFlags& reused,
            install::StagingState& staging, DownloadProgress& progress, unsigned flush_threads)
      : store_(store),
        clock_(store.clock()),
        known_(store.known_folders()),
        context_(context),
        groups_(groups),
        reused_(reused),
        staging_(staging),
        progress_(progress),
        objects_url_(context.index->objects_url.serialize()),
        flush_threads_(flush_threads),
        crew_(flush_threads) {
    finished_.assign(groups_.size(), 0);
    for (std::size_t g = 0; g < groups_.size(); ++g) {
      for (std::size_t f = 0; f < groups_[g].files.size(); ++f) {
        if (!reused_.test(g, f)) ++files_to_plan_;
      }
    }
    const auto& deltas = context.index->deltas;
    for (std::size_t d = 0; d < deltas.size(); ++d) deltas_by_path_[deltas[d].path].push_back(d);
    // The reuse source's stored tables this release lists under the same
    // reference: the table is that file.
    table_stored_.assign(groups_.size(), 0);
    if (context.reuse != nullptr && context.reuse->tables) {
      std::unordered_map<std::string_view, const install::GroupRef*> stored;
      for (const install::GroupRef& ref : context.reuse->group_refs) stored.try_emplace(ref.sha256, &ref);
      for (std::size_t g = 0; g < groups_.size() && g < context.index->groups.size(); ++g) {
        const auto it = stored.find(context.index->groups[g].sha256);
        table_stored_[g] = it != stored.end() && *it->second == context.index->groups[g];
      }
    }
  }

  std::size_t group_count() const override { return groups_.size(); }
  std::size_t completed_groups() const override { return completed_; }
  std::uint64_t done_bytes() const override { return done_; }
  std::uint64_t planned_files() const override { return planned_files_; }
  std::uint64_t files_to_plan() const override { return files_to_plan_; }

  // Records the finished groups in the StagingState, taking them out of
  // `groups` (the tables this apply was made with), once it is done.
  void record_finished(std::vector<VerifiedGroup>& groups) {
    for (std::size_t g = 0; g < groups.size() && g < finished_.size(); ++g) {
      if (finished_[g]) staging_.completed_groups.insert_or_assign(group_sha256(g), std::move(groups[g]));
    }
  }

  // Flushes the entries of the tables linked to their stored copies, once
  // for all of them.
  std::expected<void, PatchError> flush_linked_tables() {
    if (!linked_tables_) return {};
    linked_tables_ = false;
    return attach_fs_context(retry_file_op([&] { return platform::sync_folder(context_.tables); }, clock_),
                             "flush stored tables", context_.tables);
  }

  // The release paths proven on the way, besides the reuse set. The last call.
  PathSet take_verified() { return std::move(verified_); }

  DownloadOutcome plan_group(DownloadPool& pool, std::size_t index) override {
    install::AccountingTimer timer(store_.accounting().reuse_us, clock_);
    return plan(pool, index);
  }

  DownloadOutcome apply(DownloadPool& pool, DownloadResult result) override {
    if ((result.outcome && *result.outcome == Completion::NotComplete) || pool.stopping()) {
      return Completion::NotComplete;
    }
    auto node = requests_.extract(result.job.name);
    if (node.empty()) return fail(PatchError::InvalidState{});
    // The chunk waiter whose placements the job carried; a later request of
    // this object is a new one.
    std::optional<std::pair<std::size_t, std::size_t>> placed_waiter;
    if (const auto it = placed_for_.find(result.job.name); it != placed_for_.end()) {
      placed_waiter = it->second;
      placed_for_.erase(it);
    }
    const std::vector<Waiter>& waiters = node.mapped();
    const bool has_chunk =
        std::ranges::any_of(waiters, [](const Waiter& w) { return std::holds_alternative<ChunkWaiter>(w); });
    log_event(Level::Info, pipeline_target, "disk apply started")
        .field("object", result.job.name)
        .field("delta", !has_chunk);

    std::set<std::size_t> touched;
    {
      install::AccountingTimer timer(store_.accounting().extract_us, clock_);
      // Shared so that pieces of it that wait for a stream hash hold on to
      // it instead of copying; given back to the workers when nobody does.
      auto decoded = std::make_shared<std::string>();
      // The content the worker already proved, when it decoded the object.
      const install::ChunkRef* proven = nullptr;
      bool delta_download_failed = false;
      if (has_chunk) {
        if (!result.outcome) return std::unexpected(std::move(result.outcome.error()));
        if (result.decoded && result.job.chunk) {
          *decoded = std::move(*result.decoded);
          proven = &*result.job.chunk;
        } else {
          auto path = install::join_install_path(pool.folder(), result.job.name, clock_);
          if (!path) return std::unexpected(std::move(path.error()));
          std::string stored;
          if (auto made = decode_chunk_object(*path, nullptr, stored, *decoded, clock_); !made) {
            return std::unexpected(std::move(made.error()));
          }
        }
      } else if (!result.outcome) {
        // A delta that did not arrive costs only the fallback to chunks.
        if (!pipeline_error_kind(result.outcome.error()))
          return std::unexpected(std::move(result.outcome.error()));
        delta_download_failed = true;
      }

      for (const Waiter& waiter : waiters) {
        if (pool.stopping()) return Completion::NotComplete;
        std::size_t group = 0;
        if (const auto* chunk = std::get_if<ChunkWaiter>(&waiter)) {
          group = chunk->group;
          const ChunkRef& ref = groups_[chunk->group].chunks[chunk->chunk];
          const bool checked = proven != nullptr && proven->decoded_sha256 == ref.decoded_sha256 &&
                               proven->decoded_size == ref.decoded_size;
          const bool placed = result.placed && placed_waiter == std::pair{chunk->group, chunk->chunk};
          if (auto written =
                  write_chunk(pool, chunk->group, chunk->chunk, *decoded, checked, decoded, placed);
              !written) {
            return std::unexpected(std::move(written.error()));
          }
        } else {
          const auto& delta = std::get<DeltaWaiter>(waiter);
          group = delta.group;
          GroupState& state = states_[group];
          if (delta_download_failed) {
            state.needs_more = true;
          } else {
            auto rebuilt = rebuild_from_delta(
                delta.candidate, context_.files, context_.partials, context_.cancel,
                [&] { report_download_progress(progress_, pool, done_, completed_, false); },
                store_.accounting(), clock_);
            if (!rebuilt) {
              if (!pipeline_error_kind(rebuilt.error())) return std::unexpected(std::move(rebuilt.error()));
              log_event(Level::Warn, pipeline_target, "delta could not be used; downloading the chunks")
                  .field("path", delta.candidate.path)
                  .field("error", rebuilt.error().text());
              state.needs_more = true;
            } else if (!*rebuilt) {
              return Completion::NotComplete;
            } else {
              state.done[delta.file] = 1;
              state.staged_data = true;
              pool.count_written(delta.candidate.size);
            }
          }
        }
        --states_[group].pending;
        touched.insert(group);
      }
      if (!decoded->empty() && decoded.use_count() == 1) give_back_buffer(pool, std::move(*decoded));
    }
    if (auto released = release_downloaded_object(pool, result.job); !released) {
      return std::unexpected(std::move(released.error()));
    }
    log_event(Level::Info, pipeline_target, "disk apply finished").field("object", result.job.name);
    platform::checkpoint("build.object_applied");

    for (const std::size_t group : touched) {
      GroupState& state = states_[group];
      if (state.pending == 0 && state.needs_more) {
        state.needs_more = false;
        auto missing = reconstruct_local_chunks(pool, group);
        if (!missing) return std::unexpected(std::move(missing.error()));
        queue_chunk_downloads(pool, group, *missing);
      }
      if (auto finished = finish_group(pool, group); !finished)
        return std::unexpected(std::move(finished.error()));
    }
    return Completion::Complete;
  }

  DownloadOutcome collect_finished(DownloadPool& pool) override {
    if (!flusher_) return Completion::Complete;
    for (GroupFlushDone& done : flusher_->take_done()) {
      if (!done.result) return std::unexpected(std::move(done.result.error()));
      linked_tables_ = linked_tables_ || done.table_linked;
      if (pool.stopping()) return Completion::NotComplete;
      const VerifiedGroup& group = groups_[done.group];
      for (std::size_t f = 0; f < group.files.size(); ++f) {
        if (!reused_.test(done.group, f)) done_ += group.files[f].size;
      }
      finished_[done.group] = 1;
      ++completed_;
      platform::checkpoint("build.group_finished");
    }
    return Completion::Complete;
  }

 private:
  struct GroupState {
    std::vector<char> done;  // by file: needs no more data
    std::size_t pending = 0;
    bool needs_more = false;
    bool staged_data = false;
    bool finishing = false;  // its flush task was handed out
  };
  struct ChunkWaiter {
    std::size_t group = 0;
    std::size_t chunk = 0;
  };
  struct DeltaWaiter {
    std::size_t group = 0;
    std::size_t file = 0;
    DeltaCandidate candidate;
  };
  using Waiter = std::variant<ChunkWaiter, DeltaWaiter>;

  DownloadOutcome plan(DownloadPool& pool, std::size_t index) {
    const VerifiedGroup& group = groups_[index];
    const bool skip_reuse = context_.reuse == nullptr && context_.fresh_staging;
    GroupState& state = states_.emplace_back();
    const std::span<const char> reused = reused_.of_group(index);
    state.done.assign(reused.begin(), reused.end());
    state.done.resize(group.files.size(), 0);
    const std::vector<ReleaseFile>& files = group.files;
    // File by file: the stop test, the parent folder, the reuse source.
    // Runs of neighbouring files (which share folders) are taken side by
    // side, each run stopping at its first failure; the outcomes are then
    // read in file order, so the group ends as a single walk would.
    std::vector<std::size_t> to_take;
    for (std::size_t f = 0; f < files.size(); ++f) {
      if (!state.done[f]) to_take.push_back(f);
    }
    std::vector<std::optional<std::expected<bool, PatchError>>> taken(files.size());
    const std::size_t slices = std::min<std::size_t>(crew_.threads(), to_take.size());
    crew_.run(slices, [&](std::size_t slice) {
      std::set<fs::path> created;
      const std::size_t count = to_take.size();
      for (std::size_t i = count * slice / slices; i < count * (slice + 1) / slices; ++i) {
        const std::size_t f = to_take[i];
        if (pool.stopping()) return;
        if (auto made =
                install::ensure_parent_dir_once(created, context_.files, files[f].path, known_, clock_);
            !made) {
          taken[f] = std::unexpected(std::move(made.error()));
          return;
        }
        if (skip_reuse) {
          taken[f] = false;
          continue;
        }
        taken[f] = copy_reused_file(context_.files, context_.reuse, files[f], known_, clock_);
        if (!*taken[f]) return;
      }
    });
    for (const std::size_t f : to_take) {
      // Not taken: the stop test ended its run.
      if (!taken[f]) return Completion::NotComplete;
      ++planned_files_;
      if (!*taken[f]) return std::unexpected(std::move(taken[f]->error()));
      if (**taken[f]) state.done[f] = 1;
    }
    if (!context_.fresh_staging) {
      for (std::size_t f = 0; f < group.files.size(); ++f) {
        if (reused_.test(index, f)) continue;
        const ReleaseFile& file = group.files[f];
        auto path = install::join_install_path(context_.files, file.path, known_, clock_);
        if (path && retry_metadata(*path, clock_)) state.staged_data = true;
      }
      if (auto detached = detach_staged_files(context_.files, group, state.done, known_, clock_); !detached) {
        return std::unexpected(std::move(detached.error()));
      }
    }

    auto missing = reconstruct_local_chunks(pool, index);
    if (!missing) return std::unexpected(std::move(missing.error()));
    auto candidates = find_delta_candidates(index);
    if (!candidates) return std::unexpected(std::move(candidates.error()));

    std::map<std::string, std::uint64_t, std::less<>> chunk_objects;
    for (const std::size_t c : *missing) chunk_objects.emplace(group.chunks[c].sha256, group.chunks[c].size);
    std::map<std::string, std::uint64_t, std::less<>> delta_objects;
    for (const auto& [file, candidate] : *candidates) {
      delta_objects.emplace(candidate.delta.delta_object, candidate.delta.delta_size);
    }
    const auto sum = [](const auto& objects) {
      std::uint64_t total = 0;
      for (const auto& [name, size] : objects) total += size;
      return total;
    };
    if (!candidates->empty() && sum(delta_objects) < sum(chunk_objects)) {
      for (auto& [file, candidate] : *candidates) {
        DownloadJob job{candidate.delta.delta_object,
                        release_object_url(objects_url_, candidate.delta.delta_object),
                        candidate.delta.delta_size, true};
        queue_object_request(pool, std::move(job), DeltaWaiter{index, file, std::move(candidate)});
      }
    } else {
      queue_chunk_downloads(pool, index, *missing);
    }
    if (auto finished = finish_group(pool, index); !finished)
      return std::unexpected(std::move(finished.error()));
    return Completion::Complete;
  }

  bool chunk_needed(const VerifiedGroup& group, const ChunkRef& chunk, const std::vector<char>& done) const {
    for (std::size_t f = 0; f < group.files.size(); ++f) {
      if (!done[f] && overlaps(group.files[f], chunk)) return true;
    }
    return false;
  }

  // Reads a chunk from local files, or nothing when that source fails.
  std::optional<std::string> local_chunk(const fs::path& folder, const install::RawGroup& group,
                                         const ChunkRef& chunk) {
    auto bytes = read_chunk_from_files(folder, group, chunk, known_, clock_);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
  }

  // The chunks of the group that still need data after every local source
  // was tried, in table order.
  std::expected<std::vector<std::size_t>, PatchError> reconstruct_local_chunks(DownloadPool& pool,
                                                                               std::size_t index) {
    const VerifiedGroup& group = groups_[index];
    const ReuseSource* reuse = context_.reuse;
    const bool old_layouts = reuse != nullptr && context_.active_plan == nullptr;
    std::vector<std::size_t> missing;
    for (std::size_t c = 0; c < group.chunks.size(); ++c) {
      if (pool.stopping()) break;
      const ChunkRef& chunk = group.chunks[c];
      if (!chunk_needed(group, chunk, states_[index].done)) continue;
      std::optional<std::string> bytes;
      if (states_[index].staged_data) bytes = local_chunk(context_.files, group, chunk);
      if (!bytes && old_layouts) bytes = local_chunk(reuse->files, group, chunk);
      if (!bytes && old_layouts) {
        if (const auto* old = old_chunk(chunk.decoded_sha256)) {
          bytes = local_chunk(reuse->files, reuse->groups[old->first],
                              reuse->groups[old->first].chunks[old->second]);
        }
      }
      if (!bytes) {
        if (const auto it = written_chunks_.find(chunk.decoded_sha256); it != written_chunks_.end()) {
          const VerifiedGroup& other = groups_[it->second.first];
          bytes = local_chunk(context_.files, other, other.chunks[it->second.second]);
        }
      }
      if (!bytes) {
        missing.push_back(c);
        continue;
      }
      auto owner = std::make_shared<const std::string>(std::move(*bytes));
      if (auto written = write_chunk(pool, index, c, *owner, false, owner); !written)
        return std::unexpected(std::move(written.error()));
    }
    return missing;
  }

  // A chunk of the reuse source's release with this decoded content.
  const std::pair<std::size_t, std::size_t>* old_chunk(const std::string& decoded_sha256) {
    if (!old_chunks_) {
      old_chunks_.emplace();
      const auto& old_groups = context_.reuse->groups;
      for (std::size_t g = 0; g < old_groups.size(); ++g) {
        for (std::size_t c = 0; c < old_groups[g].chunks.size(); ++c) {
          old_chunks_->try_emplace(old_groups[g].chunks[c].decoded_sha256, g, c);
        }
      }
    }
    const auto it = old_chunks_->find(decoded_sha256);
    return it == old_chunks_->end() ? nullptr : &it->second;
  }

  // The candidates of the group with their files' positions, all of them or none.
  using Candidates = std::vector<std::pair<std::size_t, DeltaCandidate>>;
  std::expected<Candidates, PatchError> find_delta_candidates(std::size_t index) {
    const ReuseSource* reuse = context_.reuse;
    const auto& deltas = context_.index->deltas;
    if (reuse == nullptr || deltas.empty()) return Candidates{};
    Candidates candidates;
    const std::vector<ReleaseFile>& files = groups_[index].files;
    for (std::size_t f = 0; f < files.size(); ++f) {
      const ReleaseFile& file = files[f];
      if (states_[index].done[f]) continue;
      // The file's deltas, in index order.
      const auto listed = deltas_by_path_.find(file.path);
      if (listed == deltas_by_path_.end()) return Candidates{};
      const std::vector<std::size_t>& of_file = listed->second;
      const auto first =
          std::ranges::find_if(of_file, [&](std::size_t d) { return deltas[d].to_sha256 == file.sha256; });
      if (first == of_file.end()) return Candidates{};
      auto old_file = install::join_install_path(reuse->files, file.path, known_, clock_);
      if (!old_file) return std::unexpected(std::move(old_file.error()));
      auto old_digest = hash_file(*old_file, old_file_limit_bytes, clock_);
      if (!old_digest) return Candidates{};
      const auto match = std::find_if(first, of_file.end(), [&](std::size_t d) {
        return deltas[d].from_sha256 == old_digest->sha256 && deltas[d].to_sha256 == file.sha256;
      });
      if (match == of_file.end()) return Candidates{};
      candidates.emplace_back(
          f, DeltaCandidate{file.path, file.sha256, file.size, std::move(*old_file), deltas[*match]});
    }
    return candidates;
  }

  void queue_object_request(DownloadPool& pool, DownloadJob job, Waiter waiter) {
    const std::size_t group = std::visit([](const auto& w) { return w.group; }, waiter);
    ++states_[group].pending;
    auto [it, inserted] = requests_.try_emplace(job.name);
    it->second.push_back(std::move(waiter));
    if (inserted) push_download_job(pool, std::move(job));
  }

  void queue_chunk_downloads(DownloadPool& pool, std::size_t index, const std::vector<std::size_t>& chunks) {
    for (const std::size_t c : chunks) {
      const ChunkRef& chunk = groups_[index].chunks[c];
      DownloadJob job{chunk.sha256, release_object_url(objects_url_, chunk.sha256), chunk.size, false, chunk};
      const bool first_request = !requests_.contains(chunk.sha256);
      if (first_request) {
        // The worker writes the chunk for this waiter. The group's done set
        // is settled by now: its deltas are all applied before chunks are
        // asked for, so the files written here are the ones the apply
        // would write.
        if (auto placements = chunk_placements(index, c)) {
          job.placements = std::move(*placements);
          placed_for_.insert_or_assign(chunk.sha256, std::pair{index, c});
        }
      }
      queue_object_request(pool, std::move(job), ChunkWaiter{index, c});
    }
  }

  // The pieces of chunk `c` that the files of the group outside its done
  // set need; nothing when a path cannot be resolved (the apply then writes
  // and reports it).
  std::optional<std::vector<ChunkPlacement>> chunk_placements(std::size_t index, std::size_t c) {
    const VerifiedGroup& group = groups_[index];
    const ChunkRef& chunk = group.chunks[c];
    std::vector<ChunkPlacement> placements;
    for (std::size_t f = 0; f < group.files.size(); ++f) {
      const ReleaseFile& file = group.files[f];
      if (states_[index].done[f] || !overlaps(file, chunk)) continue;
      const std::uint64_t start = std::max(file.offset, chunk.offset);
      const std::uint64_t end = std::min(file.offset + file.size, chunk.offset + chunk.decoded_size);
      auto path = install::join_install_path(context_.files, file.path, known_, clock_);
      if (!path) return std::nullopt;
      placements.push_back({std::move(*path), start - file.offset, start - chunk.offset, end - start});
    }
    return placements;
  }

  // Writes the chunk's bytes into every file of the group that needs them;
  // `checked`: the bytes were already proven to be the chunk's content.
  // `owner`: the buffer the bytes lie in, which a waiting piece may keep;
  // `placed`: a worker already wrote them where they go.
  std::expected<void, PatchError> write_chunk(DownloadPool& pool, std::size_t index, std::size_t c,
                                              std::string_view bytes, bool checked,
                                              const std::shared_ptr<const std::string>& owner,
                                              bool placed = false) {
    const VerifiedGroup& group = groups_[index];
    const ChunkRef& chunk = group.chunks[c];
    if (!checked) {
      if (auto proven = check_chunk_digest(bytes, chunk); !proven) return proven;
    }
    GroupState& state = states_[index];
    for (std::size_t f = 0; f < group.files.size(); ++f) {
      const ReleaseFile& file = group.files[f];
      if (state.done[f] || !overlaps(file, chunk)) continue;
      const std::uint64_t start = std::max(file.offset, chunk.offset);
      const std::uint64_t end = std::min(file.offset + file.size, chunk.offset + chunk.decoded_size);
      const std::string_view piece = bytes.substr(start - chunk.offset, end - start);
      if (placed) {
        hashes_.feed(file.path, start - file.offset, piece, owner);
        continue;
      }
      auto path = install::join_install_path(context_.files, file.path, known_, clock_);
      if (!path) return std::unexpected(std::move(path.error()));
      if (auto written = write_staged_piece(*path, start - file.offset, piece, clock_); !written)
        return written;
      pool.count_written(piece.size());
      hashes_.feed(file.path, start - file.offset, piece, owner);
    }
    written_chunks_.try_emplace(chunk.decoded_sha256, index, c);
    state.staged_data = true;
    return {};
  }

  // Starts finishing the group once nothing is pending for it: checks its
  // stream hashes here and hands the flush of its files and the store of its
  // table to the flusher; collect_finished() records it when that is done.
  std::expected<void, PatchError> finish_group(DownloadPool& pool, std::size_t index) {
    GroupState& state = states_[index];
    if (pool.stopping() || state.pending != 0 || state.finishing) return {};
    auto task = flush_task(index, state);
    if (!task) return std::unexpected(std::move(task.error()));
    state.finishing = true;
    if (!flusher_) {
      flusher_.emplace(flush_threads_, clock_, store_.accounting(), [&pool] { wake_pool(pool); });
    }
    flusher_->submit(std::move(*task));
    return {};
  }

  const std::string& group_sha256(std::size_t index) const { return context_.index->groups[index].sha256; }

  // The group's files that need a flush, after their stream hashes are
  // checked, and its table.
  std::expected<GroupFlushTask, PatchError> flush_task(std::size_t index, const GroupState& state) {
    const VerifiedGroup& group = groups_[index];
    GroupFlushTask task{.group = index, .table_bytes = group.bytes};
    for (std::size_t f = 0; f < group.files.size(); ++f) {
      const ReleaseFile& file = group.files[f];
      // The reuse set is proven apart from the verified paths.
      if (reused_.test(index, f)) continue;
      const std::optional<std::string> digest = hashes_.finish(file.path, file.size);
      // Reused or rebuilt, and proven then: not flushed here.
      if (state.done[f]) {
        verified_.insert(file.path);
        continue;
      }
      auto path = install::join_install_path(context_.files, file.path, known_, clock_);
      if (!path) return std::unexpected(std::move(path.error()));
      // Without a digest (pieces given up, or data that came from before this
      // build) the final verification reads the file.
      if (digest) {
        if (*digest != file.sha256) return fail(PatchError::Integrity{});
        verified_.insert(file.path);
      }
      task.files.push_back(std::move(*path));
    }
    auto table = install::join_install_path(context_.tables, group_sha256(index), clock_);
    if (!table) return std::unexpected(std::move(table.error()));
    task.table = std::move(*table);
    if (table_stored_[index] != 0) {
      auto stored = install::join_install_path(*context_.reuse->tables, group_sha256(index), clock_);
      if (stored) task.stored_table = std::move(*stored);
    }
    return task;
  }

  const install::InstallStore& store_;
  platform::Clock& clock_;
  install::KnownFolders& known_;
  const ReleaseContext& context_;
  const std::vector<VerifiedGroup>& groups_;
  // By group and file: unchanged from the active release.
  const install::FileFlags& reused_;
  // By group: finished (flushed, table stored).
  std::vector<char> finished_;
  // By group: the reuse source has its table stored.
  std::vector<char> table_stored_;
  // A finished group's table was linked and its folder not flushed since.
  bool linked_tables_ = false;
  install::StagingState& staging_;
  DownloadProgress& progress_;
  const std::string objects_url_;

  std::vector<GroupState> states_;
  PathSet verified_;
  StreamHashes hashes_;
  // Decoded SHA-256 -> (group, chunk) of every chunk written in this build.
  std::map<std::string, std::pair<std::size_t, std::size_t>, std::less<>> written_chunks_;
  std::optional<std::map<std::string, std::pair<std::size_t, std::size_t>, std::less<>>> old_chunks_;
  std::map<std::string, std::vector<Waiter>, std::less<>> requests_;
  // Release path -> the indexes of its deltas in the index, in index order.
  std::unordered_map<std::string_view, std::vector<std::size_t>> deltas_by_path_;
  // Object name -> the chunk waiter whose placements its job carries.
  std::map<std::string, std::pair<std::size_t, std::size_t>, std::less<>> placed_for_;
  std::size_t completed_ = 0;
  std::uint64_t done_ = 0;
  std::uint64_t planned_files_ = 0;
  std::uint64_t files_to_plan_ = 0;
  const unsigned flush_threads_;
  // Takes the files of a group from the reuse source, side by side.
  install::WorkerCrew crew_;
  // Last: its threads stop and are joined before anything they touch goes.
  std::optional<GroupFlusher> flusher_;
};

}  // namespace

DownloadOutcome download_release_objects(const install::InstallStore& store, const ReleaseContext& context,
                                         install::StagingState& staging, unsigned workers,
                                         const ProgressCallback& progress,
                                         std::optional<install::UnchangedFiles>& unchanged) {
  staging.completed_groups.clear();
  staging.verified_files.clear();
  platform::Clock& clock = store.clock();
  const platform::SteadyTime start = clock.steady_now();

  TableStage tables{.index = context.index, .tables_folder = context.tables, .cancel = context.cancel};
  if (context.reuse != nullptr) {
    tables.reuse_tables_folder = context.reuse->tables;
    tables.known_refs = context.reuse->group_refs;
    tables.known_tables = context.reuse->groups;
  }
  auto groups = fetch_group_tables(store, tables, progress);
  if (!groups) return std::unexpected(std::move(groups.error()));
  if (!*groups) return Completion::NotComplete;
  install::log_install_step("group tables", start, clock);

  if (context.active_plan != nullptr) {
    unchanged = unchanged_files(context.index->groups, **groups, context.active_plan->index.groups,
                                context.active_plan->groups);
  }
  const install::FileFlags no_reuse;
  const install::FileFlags& reuse_set = unchanged ? unchanged->release : no_reuse;
  const WriteTotals totals = files_to_write(**groups, reuse_set);
  auto pool = scan_download_cache(store, context.partials, context.cancel,
                                  wanted_objects(*context.index, **groups), totals.reserve());
  if (!pool) return std::unexpected(std::move(pool.error()));

  DownloadProgress download_progress{
      .callback = progress, .total = totals.total, .download_bytes = staging.download_bytes};
  DiskApply apply(store, context, **groups, reuse_set, staging, download_progress, workers);
  DownloadOutcome outcome = run_download_workers(**pool, workers, apply, download_progress);
  // The finished groups' tables are on disk before they count as stored.
  if (auto flushed = apply.flush_linked_tables(); !flushed)
    return std::unexpected(std::move(flushed.error()));
  apply.record_finished(**groups);
  staging.download_bytes = download_progress.download_bytes;
  if (outcome && *outcome == Completion::Complete) staging.verified_files = apply.take_verified();
  return outcome;
}

}  // namespace tavrin::core::patch
