#pragma once
// The steps of the game's start-up, frames and end as they are taken,
// watched for the life of the fixture, and the parameter strings of the
// roles. Options keep their values between games of one process, so each
// string names every option the game reads.
#include <algorithm>
#include <string>
#include <vector>

#include "tvx/rules/tvx_game.h"

class GameSteps {
public:
    GameSteps() {
        taken_ = &steps_;
        tvx_Game::setStepWatcher([](const char* step) { taken_->emplace_back(step); });
    }
    ~GameSteps() {
        tvx_Game::setStepWatcher(nullptr);
        taken_ = nullptr;
    }
    GameSteps(const GameSteps&) = delete;
    GameSteps& operator=(const GameSteps&) = delete;

    const std::vector<std::string>& taken() const { return steps_; }
    int count(const std::string& step) const { return int(std::count(steps_.begin(), steps_.end(), step)); }
    void clear() { steps_.clear(); }

private:
    std::vector<std::string> steps_;
    static inline std::vector<std::string>* taken_ = nullptr;
};

// No transports: the tests' games never meet another process.
inline std::string roleOptions(bool server, bool process) {
    return std::string("--game tvxtest --tp none --tick 0.001 --map --load --playername --playermodel --password") +
           " --server " + (server ? "1" : "0") + " --process " + (process ? "1" : "0");
}
inline std::string serverOptions(bool process = false) { return roleOptions(true, process); }
inline std::string clientOptions() { return roleOptions(false, false); }
