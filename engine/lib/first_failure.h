// Steps of a series that must run whole even when one fails.
#pragma once

#include <exception>

namespace tavrix {

// Runs `step`: what it throws is kept in `failure` unless an earlier step's is, for the caller
// to raise once the series is done.
template <class Step>
void KeepFirstFailure(std::exception_ptr& failure, Step&& step) {
  try {
    step();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
}

}  // namespace tavrix
