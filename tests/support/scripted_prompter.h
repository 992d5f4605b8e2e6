// SPDX-License-Identifier: GPL-3.0-or-later
// A Prompter for tests: records every message and question and answers from a
// queue (or a default when the queue is empty).
#pragma once

#include "base/prompter.h"

#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zt::test {

class ScriptedPrompter : public Prompter {
public:
    std::vector<std::string> messages;
    std::vector<std::string> questions;
    std::vector<std::string> statuses;
    std::deque<bool> answers;
    // Answers of Yes/No/Cancel questions; when empty, `answers` is asked.
    std::deque<Answer> threeWayAnswers;
    bool defaultAnswer = false;

    void Message(std::string_view text, Icon) override { messages.emplace_back(text); }
    bool AskYesNo(std::string_view text) override {
        questions.emplace_back(text);
        if (answers.empty()) return defaultAnswer;
        bool a = answers.front();
        answers.pop_front();
        return a;
    }
    Answer AskYesNoCancel(std::string_view text) override {
        if (threeWayAnswers.empty()) return AskYesNo(text) ? Answer::Yes : Answer::No;
        questions.emplace_back(text);
        Answer a = threeWayAnswers.front();
        threeWayAnswers.pop_front();
        return a;
    }
    void Status(std::string_view text) override { statuses.emplace_back(text); }

    // Answers of AskChoice (indexes); an empty queue answers `cancel`.
    std::deque<int> choices;
    std::vector<std::string> choiceQuestions;
    int AskChoice(std::string_view text, const std::vector<std::string>&, int cancel) override {
        choiceQuestions.emplace_back(text);
        if (choices.empty()) return cancel;
        int a = choices.front();
        choices.pop_front();
        return a;
    }

    // Credential answers (name, password) in order; nullopt or an empty queue
    // cancels. Every question is recorded.
    std::deque<std::optional<std::pair<std::string, std::string>>> credentials;
    std::vector<CredentialsQuestion> credentialQuestions;
    bool AskCredentials(const CredentialsQuestion& q, std::string& name, std::string& password) override {
        credentialQuestions.push_back(q);
        if (credentials.empty()) return false;
        auto answer = std::move(credentials.front());
        credentials.pop_front();
        if (!answer) return false;
        name = answer->first;
        password = answer->second;
        return true;
    }
};

} // namespace zt::test
