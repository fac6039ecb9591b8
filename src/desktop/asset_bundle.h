#pragma once

#include <memory>
#include <string>
#include <vector>

namespace quillon {

// The assets that ship inside the program, named like "assets/static/index.html".
class AssetBundle {
 public:
  virtual ~AssetBundle() = default;
  // Every asset name, in the manifest's (sorted) order.
  virtual std::vector<std::string> listAssets() const = 0;
  // The bytes of one asset; throws std::runtime_error when it cannot be loaded.
  virtual std::string load(const std::string& name) const = 0;
};

// The bundle compiled into the program as the Qt resource ":/assets".
std::shared_ptr<AssetBundle> makeQtResourceBundle();

}  // namespace quillon
