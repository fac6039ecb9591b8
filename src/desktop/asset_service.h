#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/key_value_store.h"
#include "core/logger.h"
#include "desktop/asset_bundle.h"

namespace quillon {

// Copies the bundle's web pages and scripts ("assets/bin/", "assets/static/") into the
// application cache folder: missing files always, every file again when the program's
// version differs from the one recorded after the last complete copy.
class AssetService {
 public:
  static constexpr const char* versionKey = "version";

  AssetService(Logger& logger, KeyValueStore& store, std::string appDir, std::string version,
               std::shared_ptr<AssetBundle> bundle);

  // Brings the cache folder up to date; every failure reaches the caller unchanged and
  // leaves the recorded version as it was.
  void ensureCopiedAssets();

  const std::string& getAppDir() const { return appDir_; }
  // "<version>+<build number>", e.g. "1.2.0+15".
  const std::string& getVersion() const { return version_; }
  bool mustCopy();
  std::vector<std::string> listAssets() const;
  std::vector<std::string> getCopyAssetNames() const;
  void ensureAssetDirs();

 private:
  Logger& logger_;
  KeyValueStore& store_;
  std::string appDir_;
  std::string version_;
  std::shared_ptr<AssetBundle> bundle_;
};

}  // namespace quillon
