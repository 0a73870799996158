/*
 * Keeps a tree of components consistent while they join, get names, load and go away, and turns
 * failures into exceptions or handler calls. components_ lists those that joined and owned_ holds
 * the ones freed from here, so a component can be in the first without the second. Joining and
 * leaving go through InsertComponent and RemoveComponent, which tell the owner and the siblings
 * through Notification. free_notifies_ links components in pairs, apart from ownership. The
 * exception handler is one process-wide value behind a mutex.
 */
#include "engine/dataset/base/component.h"

#include <algorithm>
#include <iostream>
#include <mutex>

#include "engine/os/name_fold.h"

namespace tavrix {

// A placeholder without an argument is dropped, extra arguments are ignored, and an unknown pair
// such as %x is copied as it stands. "%s of %d%%" with "3" and "10" gives "3 of 10%".
std::string FormatText(std::string_view format, std::initializer_list<std::string_view> args) {
  std::string text;
  text.reserve(format.size() + 32);
  auto next = args.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c == '%' && i + 1 < format.size()) {
      const char kind = format[i + 1];
      if (kind == '%') {
        text += '%';
        ++i;
        continue;
      }
      if (kind == 's' || kind == 'd' || kind == 'u') {
        if (next != args.end()) text.append(*next++);
        ++i;
        continue;
      }
    }
    text += c;
  }
  return text;
}

void DatabaseError(std::string_view message, const TComponent* component) {
  if (component != nullptr && !component->Name().empty())
    throw EDatabaseError(component->Name() + ": " + std::string(message));
  throw EDatabaseError(std::string(message));
}

void DatabaseErrorFmt(std::string_view format, std::initializer_list<std::string_view> args,
                      const TComponent* component) {
  DatabaseError(FormatText(format, args), component);
}

void Abort() { throw EAbort(); }

TComponent::TComponent(TComponent* owner) {
  if (owner != nullptr) owner->InsertComponent(this);
}

TComponent::~TComponent() {
  destroying_ = true;
  // Tell those that asked, then let go of every link before the owned components go.
  for (TComponent* other : std::vector<TComponent*>(free_notifies_)) {
    // Both sides are unlinked first, so the other component no longer lists this one when its
    // Notification runs.
    other->RemoveFreeNotification(this);
    other->Notification(this, TOperation::opRemove);
  }
  free_notifies_.clear();
  while (!owned_.empty()) {
    // Taken out of owned_ before it is freed: its destructor calls RemoveComponent here, which
    // would otherwise still find it in owned_.
    std::unique_ptr<TComponent> last = std::move(owned_.back());
    owned_.pop_back();
    last.reset();
  }
  // What is left only joined and is freed elsewhere; clearing its owner_ keeps its destructor from
  // calling into this object later.
  for (TComponent* component : std::vector<TComponent*>(components_)) RemoveComponent(component);
  if (owner_ != nullptr) owner_->RemoveComponent(this);
}

void TComponent::SetName(std::string_view name) {
  if (name == name_) return;
  if (owner_ != nullptr && !name.empty()) {
    TComponent* other = owner_->FindComponent(name);
    // Finding itself is allowed, so a rename that only changes case passes.
    if (other != nullptr && other != this)
      throw EDatabaseError(FormatText("A component named %s already exists", {name}));
  }
  name_ = std::string(name);
}

TComponent* TComponent::FindComponent(std::string_view name) const {
  if (name.empty()) return nullptr;
  for (TComponent* component : components_)
    if (CompareShortTextNoCase(component->name_, name) == 0) return component;
  return nullptr;
}

void TComponent::BeginLoading() { ++loading_; }

void TComponent::EndLoading() {
  if (loading_ == 0) return;
  // Pairs nest: after two BeginLoading calls only the second EndLoading runs Loaded, with
  // IsLoading already false.
  if (--loading_ == 0) Loaded();
}

void TComponent::FreeNotification(TComponent* other) {
  if (other == nullptr || other == this) return;
  if (std::find(free_notifies_.begin(), free_notifies_.end(), other) == free_notifies_.end())
    free_notifies_.push_back(other);
  // Linked both ways, so whichever goes first can clear the other's pointer to it.
  if (std::find(other->free_notifies_.begin(), other->free_notifies_.end(), this) == other->free_notifies_.end())
    other->free_notifies_.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* other) {
  std::erase(free_notifies_, other);
  if (other != nullptr) std::erase(other->free_notifies_, this);
}

void TComponent::Notification(TComponent* component, TOperation operation) {
  if (operation == TOperation::opRemove) std::erase(free_notifies_, component);
}

void TComponent::Adopt(std::unique_ptr<TComponent> component) {
  // A component that joined in its constructor is not inserted again, which would list it twice.
  if (component->owner_ != this) InsertComponent(component.get());
  owned_.push_back(std::move(component));
}

void TComponent::InsertComponent(TComponent* component) {
  component->owner_ = this;
  components_.push_back(component);
  // When called from the constructor, the heir's part of `component` does not exist yet, so a
  // Notification override can do little more than compare the pointer.
  for (TComponent* sibling : std::vector<TComponent*>(components_))
    if (sibling != component) sibling->Notification(component, TOperation::opInsert);
  Notification(component, TOperation::opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
  auto found = std::find(components_.begin(), components_.end(), component);
  if (found == components_.end()) return;
  components_.erase(found);
  component->owner_ = nullptr;
  Notification(component, TOperation::opRemove);
  for (TComponent* sibling : std::vector<TComponent*>(components_)) sibling->Notification(component, TOperation::opRemove);
  // An owned component that leaves early is no longer freed here.
  for (auto& owned : owned_)
    if (owned.get() == component) {
      (void)owned.release();
      // The pointer was released first, so this drops an empty entry; erasing the live one would
      // free a component whose destructor is already running.
      std::erase(owned_, nullptr);
      break;
    }
}

namespace {

std::mutex& HandlerLock() {
  static std::mutex lock;
  return lock;
}

TExceptionHandler& CurrentHandler() {
  static TExceptionHandler handler;
  return handler;
}

}  // namespace

TExceptionHandler SetExceptionHandler(TExceptionHandler handler) {
  std::lock_guard<std::mutex> guard(HandlerLock());
  TExceptionHandler previous = std::move(CurrentHandler());
  CurrentHandler() = std::move(handler);
  return previous;
}

std::string ExceptionMessage(std::exception_ptr error) {
  if (!error) return {};
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return {};
  }
}

void HandleException(TComponent* sender) {
  std::exception_ptr error = std::current_exception();
  if (!error) return;
  try {
    std::rethrow_exception(error);
  } catch (const EAbort&) {
    return;
  } catch (...) {
  }
  TExceptionHandler handler;
  {
    std::lock_guard<std::mutex> guard(HandlerLock());
    // Copied out so that the handler runs without the lock and may itself call
    // SetExceptionHandler.
    handler = CurrentHandler();
  }
  if (handler) {
    handler(sender, error);
    return;
  }
  std::cerr << ExceptionMessage(error) << '\n';
}

}  // namespace tavrix
