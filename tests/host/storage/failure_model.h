#pragma once

// The failure model of a save: one save, failed at each of its system calls
// in turn and cut off by a modelled power loss at each of them. The file is
// always the old version or the new one, and a failure leaves no temporary
// file where a reader looks.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "storage/safe_write.h"
#include "storage/storage_paths.h"
#include "temp_folder.h"
#include "test_file_systems.h"

namespace kelo::testing {

namespace fs = std::filesystem;

inline const std::string kOld = std::string(3000, 'o') + " old version";
inline const std::string kNew = std::string(5000, 'n') + " new version";

// One save, set up afresh in `temp` for every run.
struct Save {
  const char* name;
  std::function<void(const TempFolder&)> prepare;
  std::function<kelo::Result<void>(const TempFolder&)> run;
  const char* file;  // the file that must hold the old or the new version
  bool had_old;      // whether it held the old version before
  const char* link;  // a link that must stay a link, if any
};

inline std::string describe(const std::optional<std::string>& content) {
  if (!content) return "no file";
  if (*content == kOld) return "the old version";
  if (*content == kNew) return "the new version";
  return std::to_string(content->size()) + " bytes of neither version";
}

inline std::optional<std::string> expected_old(const Save& save) {
  return save.had_old ? std::optional<std::string>(kOld) : std::nullopt;
}

// What a reader finds in every folder of the test: no temporary file.
inline std::vector<std::string> temporary_files(const TempFolder& temp) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(temp.path())) {
    if (entry.path().filename().string().rfind(".tmp", 0) == 0) found.push_back(entry.path().string());
  }
  return found;
}

// Fails each system call of `save` in turn.
inline void expect_each_failing_call_leaves_the_old_version(const Save& save) {
  SCOPED_TRACE(save.name);
  int calls_in_a_whole_save = 0;
  for (int fail_at = 1;; ++fail_at) {
    TempFolder temp;
    save.prepare(temp);
    FaultyFileSystem faulty(fail_at);
    kelo::Result<void> result;
    {
      UsingFileSystem use(faulty);
      result = save.run(temp);
    }
    if (faulty.calls() < fail_at) {
      // Every call of a whole save has been failed once.
      EXPECT_TRUE(result) << result.message();
      EXPECT_EQ(describe(read_file(temp / save.file)), "the new version");
      calls_in_a_whole_save = faulty.calls();
      break;
    }
    SCOPED_TRACE("calls: " + faulty.log());
    std::optional<std::string> content = read_file(temp / save.file);
    if (result) {
      // Only the last step, making the rename durable, may fail without
      // failing the save: the new version is already in place.
      EXPECT_EQ(describe(content), "the new version");
    } else {
      EXPECT_EQ(describe(content), describe(expected_old(save)));
      EXPECT_NE(result.message().find("(os error"), std::string::npos) << result.message();
    }
    EXPECT_EQ(temporary_files(temp), std::vector<std::string>{});
    if (save.link != nullptr) {
      EXPECT_TRUE(fs::is_symlink(temp / save.link));
    }
  }
  EXPECT_GE(calls_in_a_whole_save, 5);
}

// Power lost before call N (for every N, and once after the save returned),
// under two readings of what a file system keeps of unsynced folder changes:
// nothing, or all of them. Unflushed content is always lost.
inline void expect_a_power_cut_anywhere_leaves_one_whole_version(const Save& save) {
  SCOPED_TRACE(save.name);
  for (bool names_survive : {false, true}) {
    SCOPED_TRACE(names_survive ? "unsynced renames kept" : "unsynced renames undone");
    for (int cut_at = 1;; ++cut_at) {
      SCOPED_TRACE("power cut at call " + std::to_string(cut_at));
      TempFolder temp;
      save.prepare(temp);
      PowerCutFileSystem power(cut_at);
      power.watch(fs::weakly_canonical(temp / save.file).parent_path());
      kelo::Result<void> result;
      {
        UsingFileSystem use(power);
        result = save.run(temp);
      }
      bool finished = !power.power_went();
      power.apply_cut(names_survive);
      std::optional<std::string> content = read_file(temp / save.file);
      if (save.link != nullptr) {
        EXPECT_TRUE(fs::is_symlink(temp / save.link));
      }
      if (finished) {
        ASSERT_TRUE(result) << result.message();
        // A save that reported success is on the disk.
        EXPECT_EQ(describe(content), "the new version");
        break;
      }
      if (content != kNew) {
        EXPECT_EQ(describe(content), describe(expected_old(save)));
      }
    }
  }
}

}  // namespace kelo::testing
