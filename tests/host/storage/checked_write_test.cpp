// The safe write that waits for a check running beside it: whatever the
// check says, the answer and the files are those of checking first.

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "failure_model.h"

namespace kelo::testing {
namespace {

Result<void> passes() { return {}; }
Result<void> refuses() { return fail("refused by the check"); }
Result<void> throws() { throw std::runtime_error("check broke"); }

// A save of kNew that must pass `check`, in each place a save can go.
std::vector<Save> checked_saves(const WriteCheck& check) {
  return {
      {"replace a file", [](const TempFolder& t) { write_file(t / "outline.json", kOld); },
       [check](const TempFolder& t) {
         return write_atomically(t / "outline.json", kNew, LinkAtTarget::replace, check);
       },
       "outline.json", true, nullptr},
      {"first save into a folder not made yet", [](const TempFolder&) {},
       [check](const TempFolder& t) {
         return write_atomically(t / "roaming/outline.json", kNew, LinkAtTarget::replace, check);
       },
       "roaming/outline.json", false, nullptr},
      {"replace the file a kept link leads to",
       [](const TempFolder& t) {
         write_file(t / "synced/outline.json", kOld);
         fs::create_directories(t / "roaming");
         fs::create_symlink(t / "synced/outline.json", t / "roaming/outline.json");
       },
       [check](const TempFolder& t) {
         return write_atomically(t / "roaming/outline.json", kNew, LinkAtTarget::keep, check);
       },
       "synced/outline.json", true, "roaming/outline.json"},
  };
}

// Everything under the test folder, links as links.
std::vector<std::string> everything(const TempFolder& temp) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(temp.path())) {
    found.push_back(fs::relative(entry.path(), temp.path()).string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

TEST(CheckedWrite, APassingCheckKeepsEveryGuaranteeOfTheSafeWrite) {
  for (const Save& save : checked_saves(passes)) {
    expect_each_failing_call_leaves_the_old_version(save);
    expect_a_power_cut_anywhere_leaves_one_whole_version(save);
  }
}

// The check's refusal is the answer and leaves every folder as it was: no
// temporary file, no new folder, the old version in place; also when a
// system call fails on the way (each in turn). The one exception: when the
// removal of the temporary file is what fails, it stays, as after any
// failed write.
TEST(CheckedWrite, ARefusingCheckLeavesEverythingAsItWasWhateverElseFails) {
  for (const Save& save : checked_saves(refuses)) {
    SCOPED_TRACE(save.name);
    for (int fail_at = 1;; ++fail_at) {
      SCOPED_TRACE("failed call " + std::to_string(fail_at));
      TempFolder temp;
      save.prepare(temp);
      const std::vector<std::string> before = everything(temp);
      FaultyFileSystem faulty(fail_at);
      Result<void> result;
      {
        UsingFileSystem use(faulty);
        result = save.run(temp);
      }
      EXPECT_EQ(result.message(), "refused by the check") << faulty.log();
      std::vector<std::string> after = everything(temp);
      if (faulty.log().find("remove_file!") != std::string::npos) {
        EXPECT_EQ(temporary_files(temp).size(), 1u) << faulty.log();
        std::erase_if(after,
                      [](const std::string& name) { return fs::path(name).filename().string().rfind(".tmp", 0) == 0; });
      }
      EXPECT_EQ(after, before) << faulty.log();
      EXPECT_EQ(describe(read_file(temp / save.file)), describe(expected_old(save)));
      if (faulty.calls() < fail_at) break;
    }
  }
}

TEST(CheckedWrite, ACheckThatThrowsPassesTheExceptionOnAndLeavesNothingBehind) {
  for (const Save& save : checked_saves(throws)) {
    SCOPED_TRACE(save.name);
    TempFolder temp;
    save.prepare(temp);
    const std::vector<std::string> before = everything(temp);
    EXPECT_THROW((void)save.run(temp), std::runtime_error);
    EXPECT_EQ(everything(temp), before);
  }
}

// Checks run beside the write on one thread, kept from one save to the next
// whatever the check before answered or threw: a thread started for every
// save costs more than the flush hides. Never on the saving thread itself.
TEST(CheckedWrite, ChecksRunOnOneThreadKeptFromSaveToSave) {
  thread_local int checks_on_this_thread = 0;
  struct Case {
    const char* name;
    Result<void> (*answer)();
    const char* refusal;  // nullptr: passes
  };
  const Case cases[] = {
      {"passes", passes, nullptr},
      {"refuses", refuses, "refused by the check"},
      {"throws", throws, "check broke"},
      {"passes after a throw", passes, nullptr},
  };
  int counted = 0;
  for (const Case& c : cases) {
    int count = 0;
    WriteCheck check = [&] {
      count = ++checks_on_this_thread;
      return c.answer();
    };
    for (const Save& save : checked_saves(check)) {
      SCOPED_TRACE(std::string(c.name) + ", " + save.name);
      TempFolder temp;
      save.prepare(temp);
      std::string answer;
      try {
        Result<void> result = save.run(temp);
        answer = result ? "" : result.message();
      } catch (const std::runtime_error& thrown) {
        answer = thrown.what();
      }
      EXPECT_EQ(answer, c.refusal != nullptr ? c.refusal : "");
      EXPECT_EQ(describe(read_file(temp / save.file)),
                c.refusal != nullptr ? describe(expected_old(save)) : "the new version");
      EXPECT_EQ(count, ++counted) << "not the thread of the check before";
    }
  }
  EXPECT_EQ(checks_on_this_thread, 0);
}

// Saves from several threads at once wait for the one check thread in turn;
// each gets its own check's verdict.
TEST(CheckedWrite, SavesFromSeveralThreadsAtOnceEachGetTheirOwnVerdict) {
  thread_local int checks_on_this_thread = 0;
  constexpr int kWriters = 4;
  constexpr int kSavesEach = 8;
  TempFolder temp;
  std::vector<std::vector<int>> counts(kWriters);
  std::vector<std::vector<std::string>> answers(kWriters);
  {
    std::vector<std::jthread> writers;
    for (int w = 0; w < kWriters; ++w) {
      writers.emplace_back([&, w] {
        for (int n = 0; n < kSavesEach; ++n) {
          bool refuse = (w + n) % 3 == 0;
          WriteCheck check = [&, refuse] {
            counts[w].push_back(++checks_on_this_thread);
            return refuse ? refuses() : passes();
          };
          fs::path target = temp / ("outline-" + std::to_string(w) + ".json");
          Result<void> result = write_atomically(target, kNew + std::to_string(n), LinkAtTarget::replace, check);
          answers[w].push_back(result ? "written" : result.message());
          if (result) {
            EXPECT_EQ(read_file(target), kNew + std::to_string(n));
          }
        }
      });
    }
  }
  std::vector<int> all;
  for (int w = 0; w < kWriters; ++w) {
    for (int n = 0; n < kSavesEach; ++n) {
      EXPECT_EQ(answers[w][static_cast<std::size_t>(n)], (w + n) % 3 == 0 ? "refused by the check" : "written")
          << "writer " << w << ", save " << n;
    }
    all.insert(all.end(), counts[w].begin(), counts[w].end());
  }
  std::sort(all.begin(), all.end());
  std::vector<int> one_thread(kWriters * kSavesEach);
  for (std::size_t i = 0; i < one_thread.size(); ++i) one_thread[i] = static_cast<int>(i) + 1;
  EXPECT_EQ(all, one_thread) << "the checks ran on more than one thread";
  EXPECT_EQ(temporary_files(temp), std::vector<std::string>{});
}

}  // namespace
}  // namespace kelo::testing
