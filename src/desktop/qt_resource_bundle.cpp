/*
 * Serves assets compiled into the Qt resource system under ":/assets" through the AssetBundle
 * interface. Listed names drop the ":/" prefix, so ":/assets/a.txt" becomes "assets/a.txt", and
 * load prepends it again.
 */
#include <QDirIterator>
#include <QFile>

#include <algorithm>
#include <stdexcept>

#include "desktop/asset_bundle.h"

namespace quillon {

namespace {

class QtResourceBundle final : public AssetBundle {
 public:
  std::vector<std::string> listAssets() const override {
    std::vector<std::string> names;
    QDirIterator it(QStringLiteral(":/assets"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) names.push_back(it.next().mid(2).toStdString());  // drop ":/"
    // Sorting makes the order independent of the iterator's traversal.
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string load(const std::string& name) const override {
    QFile file(QStringLiteral(":/") + QString::fromStdString(name));
    // An unknown name throws rather than yielding empty content.
    if (!file.open(QIODevice::ReadOnly)) {
      throw std::runtime_error("Unable to load asset: " + name);
    }
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
  }
};

}  // namespace

std::shared_ptr<AssetBundle> makeQtResourceBundle() {
  return std::make_shared<QtResourceBundle>();
}

}  // namespace quillon
