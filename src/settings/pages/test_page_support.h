// The texts of the test page: the offered URLs, the line breaks put into answers, the card lines and the
// card lines; free of widgets so that the page's actions read as their steps.
#pragma once

#include <string>
#include <vector>

class TCard;
class TDM_BS2API;
class TUser;

namespace testpage {

// Now as ISO 8601 in local time with offset.
std::string nowLocalIso();
// A text value of the configuration folder, "" when absent or when the folder cannot be read.
std::string configText(const std::string& name);

// The three entries of the URL field: the organisation configuration of Skello account n ("SKL:") and
// the devices and users of the BioStar 2 server ("BS2:").
std::vector<std::string> offeredUrls(int account, const TDM_BS2API& bs2);

// Line breaks before the parts of an employee page and of a free request's answer.
std::string employeePageBreaks(std::string answer);
std::string requestAnswerBreaks(std::string answer);

// "Id.=" + id + " / " + type + " / " + display id + " / " + type name + " / Card Type = " + number.
std::string cardLine(const TCard& card);
// True when one of the user's cards has the number as its card id.
bool hasCardNumber(const TUser& user, const std::string& number);

}  // namespace testpage
