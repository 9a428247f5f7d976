#ifndef RTSIM_UI_BUSY_CURSOR_H
#define RTSIM_UI_BUSY_CURSOR_H

#include <QElapsedTimer>

#include <chrono>

/// The busy cursor over the whole application while a piece of work that
/// keeps the event loop waiting runs longer than a short delay; short work
/// shows nothing, so the cursor does not flicker at every click.
///
/// Call begin() when the work starts, poll() often while it runs (it is
/// cheap), pause() before showing anything the user must answer, and end()
/// when it is done (a Running guard does begin and end).
class BusyCursor {
 public:
  /// Work shorter than this shows no busy cursor.
  static constexpr std::chrono::milliseconds kDefaultDelay{200};

  explicit BusyCursor(std::chrono::milliseconds delay = kDefaultDelay) : delay_(delay) {}
  ~BusyCursor() { end(); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;

  void setDelay(std::chrono::milliseconds delay) { delay_ = delay; }

  /// Starts the clock of a piece of work.
  void begin();
  /// Puts up the busy cursor once the work has run longer than the delay.
  void poll();
  /// Takes the busy cursor down and starts the delay again, as before a
  /// message box: the user answers it with the ordinary cursor.
  void pause();
  /// Takes the busy cursor down; the work is done.
  void end();
  /// Whether the busy cursor is up now.
  bool shown() const { return shown_; }

  /// begin() on creation, end() on destruction.
  class Running {
   public:
    explicit Running(BusyCursor& cursor) : cursor_(cursor) { cursor_.begin(); }
    ~Running() { cursor_.end(); }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

   private:
    BusyCursor& cursor_;
  };

 private:
  void hide();

  std::chrono::milliseconds delay_;
  QElapsedTimer clock_;
  bool running_ = false;
  bool shown_ = false;
};

#endif
