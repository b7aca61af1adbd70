// The shape of a BioStar 2 user answer as the punch job reads it: an answer whose members have the wrong
// types tells nothing about the user and is taken as no answer.
#pragma once

#include "platform/json_path.h"

// Throws std::runtime_error naming the member when the user object cannot be read as a user: a text
// member (name, e-mail, title) that is not text, a user group that is not an object with an id, custom
// fields or cards that are not a list of objects.
void CheckUserAnswer(const jsonpath::Json& user);

// The same check as a yes or no: whether a user answer may be kept for the rest of a run.
bool usableUserAnswer(const jsonpath::Json& user);
