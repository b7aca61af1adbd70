// The user update bodies of the settings program's tools: the credentials moved from one user to others
// (user-id change) and a user's card list with a new CSN card (test page). Built as text from fixed pieces.
#pragma once

#include <string>

class TUser;

namespace bs2 {

// The credential members of a user update taken from the user's record (the answer of GET users/<id>):
// "fingerprint_templates", "cards" and "credentials" as the record holds them (empty when absent or
// null), then "pin_exists":"true" with the "pin" when the record has a pin, else "pin_exists":"false".
// A record that is not JSON throws.
std::string credentialMembers(const std::string& user_json);
// {"User":{<the credential members>}}: the body that gives another user these credentials.
std::string credentialMoveBody(const std::string& user_json);
// The body that takes every credential (fingerprints, cards, faces, pin) from a user.
const std::string& credentialClearBody();

// The user's cards that are not CSN cards, each as {"id":"…"}, joined by ",".
std::string nonCsnCards(const TUser& user);
// The "cards" member: the new card first (when there is one), then the kept cards.
std::string cardsMember(const std::string& new_card_id, const std::string& kept_cards);
// {"User": {<cards member>}}: the update that gives the user this card list.
std::string userCardsBody(const std::string& cards_member);

}  // namespace bs2
