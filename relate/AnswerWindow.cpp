/*
 * Keeps running totals beside the queue, so that reading a count never walks the answers.
 */
#include "AnswerWindow.h"

namespace varnock {

void TAnswerWindow::Add(TPace pace) {
    const auto count = [&](TPace p, int by) {
        answers_ += by;
        if (p != TPace::Served) turnedAway_ += by;
        if (p == TPace::TooFast) tooFast_ += by;
    };
    count(pace, 1);
    // Without a limit no answer drops out, so none is stored.
    if (most_ == 0) return;
    paces_.push_back(pace);
    if (paces_.size() > most_) {
        count(paces_.front(), -1);
        paces_.pop_front();
    }
}

void TAnswerWindow::Clear() {
    paces_.clear();
    answers_ = turnedAway_ = tooFast_ = 0;
}

}  // namespace varnock
