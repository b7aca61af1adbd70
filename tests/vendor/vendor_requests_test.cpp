/*
 * Tests how the client fetches queued requests from the vendor service and carries them out. A
 * test queues named requests in the fake, calls GestionarPeticions, and looks at the mails the
 * fake received and at the stored events setting. [LOG] requests mail a file of the log folder to
 * the address in their name, [EVT] requests store their decoded text, and other names have no
 * effect. The requests run in queue order, and the first failure ends the run.
 */
#include <gtest/gtest.h>

#include "platform/json_path.h"
#include "platform/text_codec.h"
#include "vendor/vendor_fixture.h"

namespace {

using RemoteRequestsTest = VendorFixture;

const std::string kClient = "CLIENT-7";

TEST_F(RemoteRequestsTest, LogRequestWithTwoFilesSendsTwoMailsAndReportsAMissingFile) {
  writeLog("log_20250130.log", "line one\r\nline \"two\"\r\n");
  // One request may name several files; each gets its own mail. The second file is never written,
  // and its mail reports that instead of failing the run.
  fake.queueRequest(kClient, "[LOG]ops@vendor.example",
                    nlohmann::ordered_json::array({"log_20250130.log", "log_20250131.log"}));
  const auto answer = api->GestionarPeticions(kClient, "Quendra", logsPath());
  // front() is the fetch itself; the mails it leads to are recorded after it.
  EXPECT_EQ(fake.requests().front().body, R"({"id_license":"CLIENT-7","aplicacio":"Quendra"})");
  EXPECT_NE(jsonpath::getText(jsonpath::parse(answer), "peticions"), "");

  const auto mails = fake.emails();
  ASSERT_EQ(mails.size(), 2u);
  EXPECT_EQ(mails[0].to, "ops@vendor.example");
  EXPECT_EQ(mails[0].subject, kClient + " (Logfile= " + logsPath() + "log_20250130.log)");
  // Each CR LF became one <br>, and the quotes arrive as plain characters after the JSON is
  // decoded.
  EXPECT_EQ(mails[0].body, "<p>line one<br>line \"two\"<br></p>");
  EXPECT_EQ(mails[1].subject, kClient + " (Logfile= " + logsPath() + "log_20250131.log)");
  EXPECT_EQ(mails[1].body, "<p>File \"" + logsPath() + "log_20250131.log\" not found<br></p>");
  EXPECT_TRUE(fake.pendingRequests(kClient).empty());
}

TEST_F(RemoteRequestsTest, RequestedNamesAreReducedToAFileOfTheLogFolder) {
  writeLog("log_1.log", "inside");
  // The log folder lies inside the hive folder, so "../secret.txt" would really reach this file if
  // the path were followed.
  std::ofstream(hive.folder() / "secret.txt") << "outside";
  // The folders are dropped and log_1.log is looked up in the log folder, where it exists. The
  // path is in Windows form, so backslashes have to count as separators too.
  fake.queueRequest(kClient, "[LOG]a@b.c", "C:\\ProgramData\\other\\log_1.log");
  fake.queueRequest(kClient, "[LOG] b@b.c",
                    nlohmann::ordered_json::array({"../secret.txt", "..", "sub/", "."}));
  api->GestionarPeticions(kClient, "Quendra", logsPath());

  const auto mails = fake.emails();
  // One mail for the first request and four for the array. "../secret.txt" shrinks to secret.txt
  // and is not found, while "..", "sub/" and "." leave no usable file name and are refused.
  ASSERT_EQ(mails.size(), 5u);
  EXPECT_EQ(mails[0].body, "<p>inside<br></p>");
  // The address is whatever follows "[LOG]", leading space included.
  EXPECT_EQ(mails[1].to, " b@b.c");
  EXPECT_EQ(mails[1].body, "<p>File \"" + logsPath() + "secret.txt\" not found<br></p>");
  for (size_t i = 2; i < 5; ++i) {
    EXPECT_NE(mails[i].body.find("refused"), std::string::npos) << mails[i].body;
    EXPECT_EQ(mails[i].body.find("outside"), std::string::npos);
  }
  EXPECT_NE(mails[2].body.find("\"..\" is not a file name of the log folder"), std::string::npos)
      << mails[2].body;
}

TEST_F(RemoteRequestsTest, TheSecondEventsRequestIsTheOneStored) {
  // The digits make the two names different, so a single fetch delivers both. They are handled in
  // order, and the second overwrites the setting written by the first.
  fake.queueRequest(kClient, "[EVT]1", textcodec::base64Encode(R"({"events":"all","n":1})"));
  fake.queueRequest(kClient, "[EVT]2", textcodec::base64Encode(R"({"events":"all","n":2})"));
  fake.queueRequest(kClient, "[OTHER]", "ignored");
  api->GestionarPeticions(kClient, "Quendra", logsPath());
  EXPECT_EQ(get(settings::gestio_peticions_EVENTS), R"({"events":"all","n":2})");
  EXPECT_TRUE(fake.emails().empty());
}

TEST_F(RemoteRequestsTest, WithoutALogFolderNothingIsCarriedOut) {
  writeLog("a.log", "x");
  fake.queueRequest(kClient, "[EVT]", textcodec::base64Encode("{}"));
  fake.queueRequest(kClient, "[LOG]a@b.c", "a.log");
  // An empty log folder switches off the events request too, although it needs no file. The answer
  // is still returned with the requests in it.
  const auto answer = api->GestionarPeticions(kClient, "Quendra", "");
  EXPECT_EQ(get(settings::gestio_peticions_EVENTS), "");
  EXPECT_TRUE(fake.emails().empty());
  const auto handed =
      jsonpath::parse(textcodec::base64Decode(jsonpath::getText(jsonpath::parse(answer), "peticions")));
  // The requests come as a base64 text that holds a JSON object. The events value inside it is
  // encoded once more: e30= stands for {}.
  EXPECT_EQ(jsonpath::dump(handed), R"({"[EVT]":"e30=","[LOG]a@b.c":"a.log"})");
}

TEST_F(RemoteRequestsTest, AFailedLogMailStopsTheRequestsAfterIt) {
  writeLog("a.log", "x");
  fake.queueRequest(kClient, "[LOG]a@b.c", "a.log");
  // Queued after the log request, so the empty setting at the end shows that the run stopped at
  // the failed mail.
  fake.queueRequest(kClient, "[EVT]", textcodec::base64Encode("{\"n\":1}"));
  fake.refuse("/send_email", "smtp", "relay down");
  const auto message = failureOf([&] { api->GestionarPeticions(kClient, "Quendra", logsPath()); });
  // Three messages are nested, from the outermost step to the HTTP call. The comparison ends at
  // the CR LF because the mail's URL and body follow there.
  EXPECT_EQ(message.rfind("ERROR on \"Gestionar Peticions\"=LOG: ERROR on \"Get Log File and Send eMail\"="
                          "ERROR POST-> apiMorvaneKeepAlive.send_email:smtp: relay down\r\n",
                          0),
            0u)
      << message;
  EXPECT_EQ(get(settings::gestio_peticions_EVENTS), "");
}

TEST_F(RemoteRequestsTest, BrokenRequestTextsFailClearly) {
  fake.refuse("/gestionar_peticions", "x", "y", 1);
  EXPECT_EQ(failureOf([&] { api->GestionarPeticions(kClient, "Quendra", logsPath()); }),
            "ERROR on \"Gestionar Peticions\"=x: y");

  sim::Fault not_base64;
  not_base64.path_prefix = "/gestionar_peticions";
  not_base64.status = 200;
  // The percent sign is not in the base64 alphabet, so an answer that succeeds as HTTP and JSON
  // still fails when its requests are decoded.
  not_base64.body = R"({"result":true,"peticions":"%%%"})";
  not_base64.content_type = "application/json";
  not_base64.remaining = 1;
  fake.addFault(not_base64);
  EXPECT_EQ(failureOf([&] {
              api->GestionarPeticions(kClient, "Quendra", logsPath());
            }).rfind("ERROR on \"Gestionar Peticions\"=", 0),
            0u);

  // Here the outer text decodes well and the value of a single request does not. It must fail
  // under the same prefix.
  fake.queueRequest(kClient, "[EVT]", "not base64 !");
  EXPECT_EQ(failureOf([&] {
              api->GestionarPeticions(kClient, "Quendra", logsPath());
            }).rfind("ERROR on \"Gestionar Peticions\"=", 0),
            0u);
}

TEST_F(RemoteRequestsTest, QueuedAnswerComesBackAsALogRequest) {
  writeLog("events_export.csv", "a;b\nc;d\n");
  const auto peticions = R"({"[LOG]boss@site.example":"events_export.csv"})";
  // With an empty first argument the client is identified by the last one, sent as "nif". The call
  // returns the body it sent.
  const auto sent = api->AfegirPeticions("", "Quendra", peticions, kClient);
  EXPECT_EQ(sent, "{\"nif\":\"CLIENT-7\",\"aplicacio\":\"Quendra\",\"peticions\":\"" +
                      textcodec::base64Encode(peticions) + "\"}");
  EXPECT_EQ(fake.requests().back().body, sent);
  ASSERT_EQ(fake.pendingRequests(kClient).size(), 1u);

  api->GestionarPeticions(kClient, "Quendra", logsPath());
  ASSERT_EQ(fake.emails().size(), 1u);
  EXPECT_EQ(fake.emails()[0].to, "boss@site.example");
  // Lines that end in a bare \n are split in the same way as those with CR LF.
  EXPECT_EQ(fake.emails()[0].body, "<p>a;b<br>c;d<br></p>");

  // With both given, the body starts with the first argument as "id_client".
  const auto by_client = api->AfegirPeticions("OTHER", "Quendra", "{}", kClient);
  EXPECT_EQ(by_client.rfind("{\"id_client\":\"OTHER\",\"aplicacio\":\"Quendra\",\"peticions\":\"", 0), 0u);
  fake.refuse("/afegir_peticions", "full", "queue full", 1);
  EXPECT_EQ(failureOf([&] { api->AfegirPeticions("", "Quendra", "{}", kClient); }),
            "ERROR on \"Afegir Peticions\"=full: queue full");
}

// A log that holds Latin-1 bytes (a vendor answer logged as it came) is still sent in a valid JSON body,
// and its markup characters as text.
TEST_F(RemoteRequestsTest, ALogFileWithBytesThatAreNotUtf8IsSentAsValidJson) {
  writeLog("log_20250130.log", "answer: Jos\xe9 Mu\xf1oz <b>\r\n");
  fake.queueRequest(kClient, "[LOG]ops@vendor.example", "log_20250130.log");
  api->GestionarPeticions(kClient, "Quendra", logsPath());
  std::string body;
  for (const auto& r : fake.requests())
    if (r.path == "/send_email") body = r.body;
  const auto sent = jsonpath::tryParse(body);
  ASSERT_FALSE(sent.is_discarded()) << body;
  // \xe9 and \xf1 are not valid UTF-8 here, so each is replaced by U+FFFD, the bytes ef bf bd. The
  // angle brackets become entities, so the mail shows <b> as text.
  EXPECT_EQ(sent["body"].get<std::string>(), "<p>answer: Jos\xef\xbf\xbd Mu\xef\xbf\xbdoz &lt;b&gt;<br></p>");
  ASSERT_EQ(fake.emails().size(), 1u);
}

}  // namespace
