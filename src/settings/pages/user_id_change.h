// TFUserIdChange: the page that moves a BioStar 2 user's credentials (cards, fingerprints, faces, visual
// faces, PIN) to one or more other user ids, picked in a grid.
#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class TDM_BS2API;
class TUser;

class TFUserIdChange : public QWidget {
  Q_OBJECT
 public:
  // The grid's columns.
  enum Column { SC_id, SC_name, SC_group, SC_identity, GC_selected, SC_only_pin, ColumnCount };
  // What the marker column of a row shows.
  static constexpr const char* kOriginPicture = "trash-delete";
  static constexpr const char* kDestinationPicture = "add";

  explicit TFUserIdChange(QWidget* parent = nullptr);

  // Sets the headers and the order choices, wires the controls (once) and loads the list; called each
  // time the page is opened, with the BioStar 2 client of the connection panel.
  void Inicialitza(TDM_BS2API& _gAPI);

  void loadList();
  void SG_UsersCellClick(int row, int column);
  void Btn_changeClick();

  // The marker of a row: kOriginPicture, kDestinationPicture or "".
  QString marker(int row) const;
  QString cell(int row, Column column) const;
  int selected() const { return selected_; }
  int originRow() const { return origin_row_; }
  const QList<int>& destinationRows() const { return destination_rows_; }

  QTableWidget* grid() const { return SG_Users; }
  QComboBox* orderCombo() const { return cb_order_by; }
  QLineEdit* filterField() const { return E_filter; }
  QPushButton* reloadButton() const { return Btn_Filter; }
  QPushButton* changeButton() const { return Btn_change; }
  QLabel* applicationPicture() const { return applicationPicture_; }

  // "C." + cards + "/FG." + fingerprints + "/FC." + faces + "/VF." + visual faces, "/Pin", "/OL".
  static QString identityText(const TUser& user);
  // The order text as the server takes it: ASC becomes false, DESC true.
  static std::string orderParameter(const QString& choice);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildControls();
  void setHeaders();
  void fillOrderChoices();
  void addRow(const TUser& user);
  void setMarker(int row, const QString& picture);
  void resetSelection();
  bool onlyPin(int row) const;
  // Writes the credentials of the move; false when BioStar 2 refused a step (response holds why).
  void moveCredentials(struct TResponse& response);

  TDM_BS2API* gAPI = nullptr;
  int selected_ = -1;            // -1 no origin; 0 origin chosen, destinations may follow; 1 complete
  int origin_row_ = -1;          // the origin's row, -1 when none
  QList<int> destination_rows_;  // the destination rows in picking order
  bool wired_ = false;

  QLabel* applicationPicture_;
  QComboBox* cb_order_by;
  QLineEdit* E_filter;
  QPushButton* Btn_Filter;
  QTableWidget* SG_Users;
  QPushButton* Btn_change;
};
