// The failure model of a save through a link that must stay a link
// (failure_model.h). Apart because Windows test builds cannot make links:
// mingw-w64's library has no create_symlink and Wine 8 no symbolic links.

#include "failure_model.h"

namespace kelo::testing {
namespace {

const Save kThroughLink = {"replace the file a kept link leads to",
                           [](const TempFolder& t) {
                             write_file(t / "synced/outline.json", kOld);
                             fs::create_directories(t / "roaming");
                             fs::create_symlink(t / "synced/outline.json", t / "roaming/outline.json");
                           },
                           [](const TempFolder& t) {
                             return kelo::write_atomically(t / "roaming/outline.json", kNew, kelo::LinkAtTarget::keep);
                           },
                           "synced/outline.json",
                           true,
                           "roaming/outline.json"};

TEST(FailureModelThroughALink, EachFailingCallAndEachPowerCutKeepTheLinkAndOneWholeVersion) {
  expect_each_failing_call_leaves_the_old_version(kThroughLink);
  expect_a_power_cut_anywhere_leaves_one_whole_version(kThroughLink);
}

}  // namespace
}  // namespace kelo::testing
