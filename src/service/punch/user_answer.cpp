/*
 * Checks the JSON type of each member of a parsed user object that matters here and stops at the
 * first misfit. CheckUserAnswer does the work through small helpers that throw with the member's
 * name in the message, and usableUserAnswer turns that throw into false. Text members and lists
 * may be absent or null, but the user group with its id must be there.
 */
#include "service/punch/user_answer.h"

#include <stdexcept>
#include <string>

namespace {

using Json = jsonpath::Json;

[[noreturn]] void unusable(const std::string& member, const Json& value, const char* expected) {
  throw std::runtime_error("the user answer is unusable: \"" + member + "\" is " +
                           std::string(value.type_name()) + " where " + expected + " is expected");
}

void checkText(const Json& user, const char* member) {
  const auto it = user.find(member);
  if (it != user.end() && !it->is_string() && !it->is_null()) unusable(member, *it, "text");
}

// An absent or null list passes as "none". One bad element spoils the whole list: [{}, 5] is
// refused at the 5, reported as a number under the member name with "[]" added.
void checkListOfObjects(const Json& user, const char* member) {
  const auto it = user.find(member);
  if (it == user.end() || it->is_null()) return;
  if (!it->is_array()) unusable(member, *it, "a list");
  for (const Json& element : *it) {
    if (!element.is_object()) unusable(std::string(member) + "[]", element, "an object");
  }
}

}  // namespace

void CheckUserAnswer(const Json& user) {
  if (!user.is_object()) unusable("User", user, "an object");
  for (const char* member : {"user_id", "name", "email", "user_title"}) checkText(user, member);
  const auto group = user.find("user_group_id");
  if (group == user.end() || !group->is_object()) {
    if (group == user.end()) throw std::runtime_error("the user answer is unusable: no \"user_group_id\"");
    unusable("user_group_id", *group, "an object");
  }
  // The id may be text or a whole number; null, a boolean or a fraction such as 1.5 is refused.
  const auto group_id = group->find("id");
  if (group_id == group->end() || !(group_id->is_string() || group_id->is_number_integer()))
    throw std::runtime_error("the user answer is unusable: \"user_group_id.id\" is not a group id");
  checkListOfObjects(user, "user_custom_fields");
  checkListOfObjects(user, "cards");
  // The list check above lets an absent or null list through, so both cases end here before the
  // loop.
  const auto fields = user.find("user_custom_fields");
  if (fields == user.end() || !fields->is_array()) return;
  for (const Json& field : *fields) {
    const auto item = field.find("item");
    if (item != field.end() && !item->is_string() && !item->is_null())
      unusable("user_custom_fields[].item", *item, "text");
    // Stricter than "item": a null definition is refused too, and only leaving it out is accepted.
    const auto definition = field.find("custom_field");
    if (definition != field.end() && !definition->is_object())
      unusable("user_custom_fields[].custom_field", *definition, "an object");
  }
}

bool usableUserAnswer(const jsonpath::Json& user) {
  try {
    CheckUserAnswer(user);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}
