/*
 * Fills a scroll box with one tile per BioStar 2 device and copies settings between tiles through
 * a shared right-click menu. Upload adds tiles to those already there, so Clean has to come first
 * when the list is read again. The menu serves all tiles: the tile it was opened on and the tile
 * last copied from are remembered as pointers, which Clean resets along with the tiles they point
 * to.
 */
#include "settings/pages/devices_ti.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QVBoxLayout>

#include "settings/pages/config_values.h"
#include "settings/pages/device_tile.h"
#include "settings/widgets/off_ui_call.h"
#include "settings/widgets/prompts.h"
#include "shared/biostar/bs2_api.h"
#include "shared/foundation/settings_index.h"

namespace {

// Device types that take no part in time and attendance (readers, controllers, extension modules).
bool skippedType(const std::string& type_id) {
  // The whole text must be a number: "6" is matched, but for "6a" stoi reads one character of two
  // and the answer is false. Text that is no number throws and also gives false, so a device of
  // unknown type keeps its tile.
  try {
    size_t used = 0;
    const int type = std::stoi(type_id, &used);
    if (used != type_id.size()) return false;
    for (int skipped : {6, 7, 11, 14, 15, 33, 254, 255})
      if (type == skipped) return true;
  } catch (const std::exception&) {
  }
  return false;
}

}  // namespace

TDevicesTI::TDevicesTI(QWidget* _AOwner, TDM_BS2API& _gAPI, const QString& _header,
                       const QString& _device_regedit_name)
    : QWidget(_AOwner), gAPI(_gAPI), header_(_header), device_regedit_name(_device_regedit_name) {
  setObjectName("TI_Devices");
  sb = new QScrollArea(this);
  sb->setObjectName("sb");
  sb->setWidgetResizable(true);
  content_ = new QWidget(sb);
  tiles_layout_ = new QVBoxLayout(content_);
  tiles_layout_->setSpacing(4);
  // The stretch stays the last item and pushes the tiles to the top; Upload inserts in front of
  // it.
  tiles_layout_->addStretch(1);
  sb->setWidget(content_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(sb);
  createMenu();
}

void TDevicesTI::createMenu() {
  menu_ = new QMenu(this);
  menu_->setObjectName("device_menu");
  copy_ = menu_->addAction("Copy");
  paste_ = menu_->addAction("Paste");
  paste_->setEnabled(false);
  // menu_tile_ is read when the action fires, not when it is connected, so one menu works for
  // whichever tile opened it.
  connect(copy_, &QAction::triggered, this, [this] { DeviceInfoCopy(menu_tile_); });
  connect(paste_, &QAction::triggered, this, [this] { DeviceInfoPaste(menu_tile_); });
}

void TDevicesTI::Clean() {
  for (auto* tile : tiles_) delete tile;
  tiles_.clear();
  menu_tile_ = nullptr;
  copy_source_ = nullptr;
  // The actions go with their menu, and the new one starts with a disabled "Paste" that names no
  // device.
  delete menu_;
  createMenu();
}

void TDevicesTI::Upload(const nlohmann::ordered_json& _tipus_fitxatges,
                        const nlohmann::ordered_json& _jsonarray_locations) {
  TResponse response;
  TDevices devices;
  settingsui::runOffUiThread("Reading the device list from BioStar 2",
                             [&] { gAPI.getDevicesList(response, devices); });
  // Checked before the loop, so a failed read adds no tile.
  if (!response.ok) throw std::runtime_error(response.code + " " + response.message);
  for (const TDevice& device : devices.device) {
    const bool selected = settingsui::readBoolOr(settings::deviceSelected(device.Id()), false);
    // A device of a type without T&A gets no tile, unless it is selected: the service collects its events
    // and the user-group tab lists it, so it must be seen here to be unselected.
    const bool skipped = skippedType(device.DeviceType.Id());
    if (skipped && !selected) continue;
    auto* tile =
        new pages::TDeviceBlock(this, gAPI, device, selected, _tipus_fitxatges, _jsonarray_locations);
    if (skipped) tile->markNotTimeAndAttendance();
    // The tile is built with the tab as parent, then moved into the scrolled content; it keeps its
    // own pointer to the tab for the menu.
    tile->setParent(content_);
    tiles_layout_->insertWidget(tiles_layout_->count() - 1, tile);
    tiles_.append(tile);
  }
}

pages::TDeviceBlock* TDevicesTI::tile(const QString& device_id) const {
  for (auto* tile : tiles_)
    if (tile->id() == device_id) return tile;
  return nullptr;
}

void TDevicesTI::showMenu(pages::TDeviceBlock* tile, const QPoint& global_pos) {
  // Set before popup(), which returns at once, while the chosen action runs later.
  menu_tile_ = tile;
  menu_->popup(global_pos);
}

void TDevicesTI::DeviceInfoCopy(pages::TDeviceBlock* tile) {
  if (tile == nullptr) return;
  // Only the tile is remembered. Its settings are read at paste time, so changes made after "Copy"
  // are included.
  copy_source_ = tile;
  paste_->setEnabled(true);
  paste_->setText("Paste [" + tile->id() + "]");
}

// Reads the source, asks, writes to the target, then opens the target's editor. Reading first
// means a source that cannot be read is reported without a question, and answering "No" leaves the
// target untouched.
void TDevicesTI::DeviceInfoPaste(pages::TDeviceBlock* tile) {
  if (tile == nullptr || copy_source_ == nullptr) return;
  try {
    std::string body;
    settingsui::runOffUiThread("Reading the T&A settings of device " + copy_source_->id(),
                               [&] { copy_source_->GetDeviceParameters(body); });
    const QString question =
        QString("Copy ALL the settings defined on Device [%1] to device [%2].\r\nAre you sure?")
            .arg(copy_source_->id(), tile->id());
    if (!settingsui::askYesNo(this, "Copy device settings", question)) return;
    const std::string source_id = copy_source_->deviceId();
    settingsui::runOffUiThread("Copying the T&A settings to device " + tile->id(),
                               [&] { tile->SetDeviceParameters(body, source_id); });
  } catch (const std::exception& e) {
    settingsui::showError(this, "Device settings not copied", QString::fromStdString(e.what()));
    return;
  }
  // Reached only after a successful copy, so the administrator sees the target's settings as they
  // are read back from BioStar 2.
  tile->Seleccionar_SelectEditFullDeviceParameters();
}
