#include "output/frame_store.hpp"

namespace tarvolk {

std::optional<StoreFailure> DirectoryStore::store(const char* name, std::string_view text) {
  if (auto failure = file_.create(name)) return failure;
  if (auto failure = file_.write(text)) return failure;
  return file_.commit();
}

}  // namespace tarvolk
