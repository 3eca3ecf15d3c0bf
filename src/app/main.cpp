#include "lib/run.h"
#include "shell/assets.h"

namespace kelo::generated {
extern const shell::AssetTable kelo_page;
}

int main(int argc, char** argv) {
  kelo::StartOptions options;
  options.page = &kelo::generated::kelo_page;
  return kelo::run(argc, argv, options);
}
