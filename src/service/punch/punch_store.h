// TdmDDBB: the local punch store, "DDBB.db": the queue of punches to post and each employee's shift state.
#pragma once

#include <memory>
#include <string>

namespace SQLite {
class Database;
}

class TdmDDBB {
 public:
  TdmDDBB();
  ~TdmDDBB();
  TdmDDBB(const TdmDDBB&) = delete;
  TdmDDBB& operator=(const TdmDDBB&) = delete;

  // Disconnects when connected, opens `bbdd` (creating the file when missing) and creates the three
  // tables when absent. An existing file that is not a database fails here and is left as it is.
  void connectar(const std::string& bbdd);
  void desconnectar();
  bool connected() const { return db_ != nullptr; }

  // True when the skip list holds a row with exactly these values; those rows are then deleted.
  bool FitxatgeExistent(const std::string& _user_id, const std::string& _tnakey,
                        const std::string& _datetime);

  // ---- The queue of punches waiting to be posted
  void FitxatgeAgrupatDeviceInsert(const std::string& _user_id, const std::string& _user_name,
                                   const std::string& _user_email, const std::string& _tnakey,
                                   const std::string& _datetime, const std::string& _user_group_id,
                                   const std::string& _user_title, const std::string& _device_id);
  // False when the queue is empty; otherwise true and the earliest punch: by the UTC instant of its
  // date-time (the text carries its offset), punches of the same instant in the order they were queued.
  bool FitxatgeAgrupatDeviceGetFirst(std::string& _user_id, std::string& _user_name, std::string& _user_email,
                                     std::string& _tnakey, std::string& _datetime,
                                     std::string& _user_group_id, std::string& _user_title,
                                     std::string& _device_id);
  // Deletes every queued punch with exactly these three values.
  void FitxatgeAgrupatDeviceDeleteFirst(const std::string& _user_id, const std::string& _tnakey,
                                        const std::string& _datetime);

  // One transaction around several queue inserts (the punches read from one device): they become durable
  // together at commit(), with one flush instead of one per punch. A batch left without commit() is
  // rolled back, so nothing of it is queued and the device's events are read again.
  class Batch {
   public:
    explicit Batch(TdmDDBB& store);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    void commit();

   private:
    TdmDDBB& store_;
    bool open_ = false;
  };

  // ---- Shift state per Skello employee id
  // Without a row: "", "[]", "", "", "". Always true.
  bool GetActiveUserClock(const std::string& _user_id, std::string& _id, std::string& _break,
                          std::string& _start_time, std::string& _id_closed, std::string& _break_closed);
  // Inserts the employee's row or replaces it whole.
  void SetActiveUserClock(const std::string& _user_id, const std::string& _id, const std::string& _break,
                          const std::string& _start_time, const std::string& _id_closed,
                          const std::string& _break_closed);

 private:
  SQLite::Database& db();
  // Runs a statement that returns no rows with its values bound in order.
  // Failure: "ERROR on \"ddbb.execute\": " + the statement text.
  void execute(const std::string& sql, std::initializer_list<const std::string*> values = {});

  std::unique_ptr<SQLite::Database> db_;
};
