// Every save, failed at each of its system calls in turn and cut off by a
// modelled power loss at each of them (failure_model.h). Saves through a
// link are in failure_model_links_test.cpp, where the test can make links.

#include "failure_model.h"

namespace kelo::testing {
namespace {

const Save kSaves[] = {
    {"replace a file", [](const TempFolder& t) { write_file(t / "outline.json", kOld); },
     [](const TempFolder& t) { return kelo::write_atomically(t / "outline.json", kNew); }, "outline.json", true,
     nullptr},
    {"first save into a folder not made yet", [](const TempFolder&) {},
     [](const TempFolder& t) { return kelo::write_atomically(t / "roaming/outline.json", kNew); },
     "roaming/outline.json", false, nullptr},
    {"take over a legacy file", [](const TempFolder& t) { write_file(t / "legacy/outline.json", kNew); },
     [](const TempFolder& t) { return kelo::copy_legacy_file(t / "legacy/outline.json", t / "roaming/outline.json"); },
     "roaming/outline.json", false, nullptr},
};

TEST(FailureModel, EachFailingCallLeavesTheOldVersionAndNoTemporaryFile) {
  for (const Save& save : kSaves) expect_each_failing_call_leaves_the_old_version(save);
}

TEST(FailureModel, APowerCutAnywhereLeavesOneWholeVersionAndAFinishedSaveSurvives) {
  for (const Save& save : kSaves) expect_a_power_cut_anywhere_leaves_one_whole_version(save);
}

}  // namespace
}  // namespace kelo::testing
