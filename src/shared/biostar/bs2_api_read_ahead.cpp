// TDM_BS2API: users read from BioStar 2 a few at a time before the jobs read them one by one (the users of a
// read of events, before the punch job checks them; the employees of a page, before the employee job
// compares them), so that their round trips overlap. Each answer is handed to the next read of its user as
// though that read had sent it.
#include <algorithm>
#include <atomic>
#include <thread>
#include <unordered_set>

#include "platform/text_codec.h"
#include "shared/biostar/bs2_api.h"

namespace {

// Reads at the same time: a few connections more to the server, for a fraction of the waiting.
constexpr size_t kReadersAhead = 4;
// A user answer is a few kilobytes, a photo kept in BioStar 2 included; a larger one is read again in its
// turn, with the limit of every read, so that four reads ahead never hold more than this each.
constexpr uint64_t kLargestAnswerAhead = 512u << 10;
// What the answers read ahead hold together at most: the users beyond it are read in their turn.
constexpr uint64_t kHeldAhead = 4u << 20;

}  // namespace

std::optional<TDM_BS2API::UserReadAhead> TDM_BS2API::readUserAhead(http::Client& client,
                                                                   const http::Request& request,
                                                                   bool in_run) {
  UserReadAhead ahead;
  http::Response answer;
  try {
    answer = client.send(request);
  } catch (const http::AnswerTooLarge&) {
    return std::nullopt;
  } catch (...) {
    ahead.failure = std::current_exception();
    return ahead;
  }
  // The session expired: the read in its turn logs in again.
  if (answer.status == 401) {
    ahead.expired = std::move(answer);
    return ahead;
  }
  ahead.bytes = answer.body.size();
  try {
    ahead.answer = objectAnswer(answer.body, userReadFilter(in_run));
  } catch (...) {
    ahead.unreadable = std::current_exception();
    ahead.excerpt = textcodec::excerpt(answer.body);
  }
  return ahead;
}

void TDM_BS2API::ReadUsersAhead(const std::vector<std::string>& user_ids) {
  if (read_ahead_session_ != bs_session_id) {
    users_read_ahead_.clear();
    read_ahead_session_ = bs_session_id;
  }
  std::vector<std::string> users;
  std::unordered_set<std::string> seen;
  for (const std::string& id : user_ids) {
    if (run_user_answers_.count(id) || users_read_ahead_.count(id) || !seen.insert(id).second) continue;
    users.push_back(id);
  }
  if (users.size() < 2) return;  // nothing to overlap

  std::vector<http::Request> requests;
  requests.reserve(users.size());
  for (const std::string& id : users) {
    http::Request req = newRequest("GET", url + "users/" + textcodec::urlEncodeComponent(id));
    req.headers.emplace_back("bs-session-id", bs_session_id);
    requests.push_back(std::move(req));
  }
  http::Limits limits = client_->limits();
  limits.max_answer_bytes = std::min<uint64_t>(limits.max_answer_bytes, kLargestAnswerAhead);

  std::vector<std::optional<UserReadAhead>> results(users.size());
  std::atomic<size_t> next{0};
  // A read that failed stops the check of the events at its user's first event, and the server may be down
  // or hanging; after a 401 the others would be refused too: no further read is started.
  std::atomic<bool> failed{false};
  std::atomic<uint64_t> held{0};
  const bool in_run = run_users_ > 0;
  auto reader = [&] {
    http::Client client;
    client.setLimits(limits);
    client.setTls(tls_);
    client.setErrorStatusHook(&TDM_BS2API::RESTRequestHTTPProtocolError);
    for (size_t i = next++; i < requests.size() && !failed && held < kHeldAhead; i = next++) {
      results[i] = readUserAhead(client, requests[i], in_run);
      if (!results[i]) continue;
      held += results[i]->bytes;
      if (results[i]->failure || results[i]->unreadable || results[i]->expired) failed = true;
    }
  };
  std::vector<std::thread> readers;
  for (size_t n = 0; n < std::min(kReadersAhead, users.size()); ++n) readers.emplace_back(reader);
  for (std::thread& t : readers) t.join();

  for (size_t i = 0; i < users.size(); ++i) {
    if (results[i]) users_read_ahead_.emplace(users[i], std::move(*results[i]));
  }
}

void TDM_BS2API::DropUsersReadAhead() {
  users_read_ahead_.clear();
}

void TDM_BS2API::forgetReadAhead(const std::string& t_user_id) {
  users_read_ahead_.erase(t_user_id);
}

std::optional<TDM_BS2API::UserReadAhead> TDM_BS2API::takeReadAhead(const std::string& t_user_id) {
  if (read_ahead_session_ != bs_session_id) {
    users_read_ahead_.clear();
    return std::nullopt;
  }
  const auto it = users_read_ahead_.find(t_user_id);
  if (it == users_read_ahead_.end()) return std::nullopt;
  std::optional<UserReadAhead> ahead(std::move(it->second));
  users_read_ahead_.erase(it);
  return ahead;
}

// What request() makes of the same answer: a send failure and an answer that is no JSON object raise
// plain errors; the excerpt of an answer that is no JSON object is the last answer.
TDM_BS2API::Json TDM_BS2API::answerReadAhead(UserReadAhead& ahead) {
  last_answer_.clear();
  auto raise = [](const std::exception_ptr& failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      throw std::runtime_error(e.what());
    }
  };
  if (ahead.failure) raise(ahead.failure);
  if (ahead.unreadable) {
    last_answer_ = ahead.excerpt;
    raise(ahead.unreadable);
  }
  return std::move(ahead.answer);
}
