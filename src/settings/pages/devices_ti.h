// TDevicesTI: the "Devices to Punch" tab: one tile per BioStar 2 device in a scroll box, with the
// right-click menu that copies one tile's settings to another.
#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <nlohmann/json.hpp>

class QAction;
class QMenu;
class QScrollArea;
class QVBoxLayout;
class TDM_BS2API;
namespace pages {
class TDeviceBlock;
}

class TDevicesTI : public QWidget {
  Q_OBJECT
 public:
  TDevicesTI(QWidget* _AOwner, TDM_BS2API& _gAPI, const QString& _header,
             const QString& _device_regedit_name);

  QString header() const { return header_; }
  const QString& deviceRegeditName() const { return device_regedit_name; }

  // Frees every tile.
  void Clean();
  // One tile per device of BioStar 2 (some device types are left out); failures are raised with their
  // message for the caller to show.
  void Upload(const nlohmann::ordered_json& _tipus_fitxatges,
              const nlohmann::ordered_json& _jsonarray_locations);

  const QList<pages::TDeviceBlock*>& tiles() const { return tiles_; }
  pages::TDeviceBlock* tile(const QString& device_id) const;

  // The right-click menu of the tiles' id fields ("Copy", "Paste").
  QMenu* menu() const { return menu_; }
  QAction* copyAction() const { return copy_; }
  QAction* pasteAction() const { return paste_; }
  void showMenu(pages::TDeviceBlock* tile, const QPoint& global_pos);
  void DeviceInfoCopy(pages::TDeviceBlock* tile);
  void DeviceInfoPaste(pages::TDeviceBlock* tile);

 private:
  void createMenu();

  TDM_BS2API& gAPI;
  QString header_;
  QString device_regedit_name;
  QScrollArea* sb = nullptr;
  QWidget* content_ = nullptr;
  QVBoxLayout* tiles_layout_ = nullptr;
  QList<pages::TDeviceBlock*> tiles_;
  QMenu* menu_ = nullptr;
  QAction* copy_ = nullptr;
  QAction* paste_ = nullptr;
  pages::TDeviceBlock* menu_tile_ = nullptr;
  pages::TDeviceBlock* copy_source_ = nullptr;
};
