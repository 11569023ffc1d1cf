#define NCURSES_WIDECHAR 1
#include "platform/terminal/terminal.h"

#include "platform/screen/keys.h"
#include "platform/terminal/signals.h"
#include "platform/text/cp437.h"

#include <curses.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {
// Ask for keys with modifiers (xterm modifyOtherKeys 2, kitty "disambiguate")
// and for pastes marked as such (bracketed paste), and take the requests back.
constexpr char kKeysOn[] = "\033[>4;2m\033[>1u\033[?2004h";
constexpr char kKeysOff[] = "\033[<u\033[>4m\033[?2004l";
// Ask for the mouse: presses and releases (1000) reported in the SGR form
// (1006), whose rows and columns have no limit; and take it back.
constexpr char kMouseOn[] = "\033[?1000h\033[?1006h";
constexpr char kMouseOff[] = "\033[?1006l\033[?1000l";

Millis now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The PC colours in curses order.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Straight to the terminal, after what ncurses has buffered.
void send(const char* s) {
  refresh();
  size_t len = std::strlen(s);
  while (len > 0) {
    ssize_t n = write(STDOUT_FILENO, s, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    s += n;
    len -= size_t(n);
  }
}

// Whether the character set of LC_CTYPE holds the character.
bool in_character_set(char32_t c) {
  if (c < 0x80) return true;
  char bytes[MB_LEN_MAX];
  std::mbstate_t state{};
  return std::wcrtomb(bytes, wchar_t(c), &state) != size_t(-1);
}

// The PC colours' lightness (luma of the CGA palette, 0-255).
constexpr uint8_t kLightness[16] = {0, 19, 100, 119, 51, 70, 101, 170, 85, 104, 185, 204, 136, 155, 236, 255};

// A cell's attribute on a terminal without colours: reverse where the
// background is lighter than the text (so a selection bar, dark on light,
// stands out of light on dark), bold for the light text colours, blink kept.
attr_t monochrome(uint8_t attr) {
  int fg = attr & 15, bg = (attr >> 4) & 7;
  attr_t a = (attr & 0x80) ? A_BLINK : A_NORMAL;
  if (kLightness[bg] > kLightness[fg]) return a | A_REVERSE;
  return fg > 8 ? a | A_BOLD : a;
}
} // namespace

// Only the character type: numbers and dates keep the C conventions. A
// locale that libc lacks but whose name asks for UTF-8 gets C.UTF-8, as the
// terminal speaks it. Each byte's glyph: its character where the character
// set holds it, else the alternate character set's, else '?'.
void TerminalConsole::choose_character_set() {
  if (!std::setlocale(LC_CTYPE, "")) {
    const char* names[] = {std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG")};
    for (const char* name : names) {
      if (!name || !*name) continue;
      std::string n = name;
      std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return char(std::tolower(c)); });
      if (n.find("utf-8") != std::string::npos || n.find("utf8") != std::string::npos)
        std::setlocale(LC_CTYPE, "C.UTF-8");
      break;
    }
  }
  const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  for (int b = 0; b < 256; ++b) {
    Glyph& g = glyphs_[size_t(b)];
    g.wc = cp437::to_unicode(uint8_t(b));
    g.acs = 0;
    if (utf8 || in_character_set(g.wc)) continue;
    g.acs = cp437::acs_letter(uint8_t(b));
    if (!g.acs) g.wc = U'?';
  }
}

TerminalConsole::TerminalConsole(bool mouse)
    : decoder_(esc_delay_ms(std::getenv("ESCDELAY"))),
      modes_on_(std::string(kKeysOn) + (mouse ? kMouseOn : "")),
      modes_off_(std::string(mouse ? kMouseOff : "") + kKeysOff) {
  if (g_sig.active) throw std::runtime_error("the terminal is already in use");
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
    throw std::runtime_error("standard input and output must be a terminal");
  if (std::string why = terminal_type_problem(); !why.empty()) throw std::runtime_error(why);
  choose_character_set();

  tcgetattr(STDIN_FILENO, &g_sig.shell_mode);
  int fds[2];
  if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) throw std::runtime_error("cannot create a pipe");
  g_sig.wake_read = fds[0];
  g_sig.wake_write = fds[1];
  g_sig.quit = 0;
  g_sig.winch = 0;
  g_sig.cont = 0;
  g_sig.tstp = 0;
  g_sig.reset_len = 0;
  g_sig.active = true;
  // Before ncurses starts, so that it keeps its own handlers out.
  install_handlers();

  term_ = newterm(nullptr, stdout, stdin);
  if (!term_) {
    remove_handlers();
    close(fds[0]);
    close(fds[1]);
    g_sig = SignalState{};
    throw std::runtime_error("the terminal cannot be set up; check TERM");
  }
  raw();
  noecho();
  nonl();
  keypad(stdscr, FALSE);
  meta(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  curs_set(0);
  cursor_shape_ = 0;

  // NO_COLOR asks every program for output without colours.
  const char* no_colour = std::getenv("NO_COLOR");
  if (!(no_colour && *no_colour) && has_colors() && start_color() == OK) {
    // Areas past 80 x 25 show PC black, whatever the terminal's own colours.
    assume_default_colors(COLOR_BLACK, COLOR_BLACK);
    colours_ = COLORS >= 16 && COLOR_PAIRS >= 128 ? 16 : COLOR_PAIRS >= 64 ? 8 : 0;
    int fgs = colours_ == 16 ? 16 : 8;
    for (int bg = 0; bg < 8 && colours_; ++bg)
      for (int fg = 0; fg < fgs; ++fg) {
        int pair = bg * fgs + fg;
        if (pair == 0) continue; // black on black: pair 0, set above
        short f = short(kCursesColour[fg & 7] + (fg & 8));
        init_pair(short(pair), f, kCursesColour[bg]);
      }
  }
  def_prog_mode();

  add_reset(modes_off_.c_str());
  add_reset(tigetstr("sgr0"));
  add_reset(tigetstr("cnorm"));
  add_reset(tigetstr("rmcup"));
  send(modes_on_.c_str());
}

TerminalConsole::~TerminalConsole() {
  send(modes_off_.c_str());
  endwin();
  delscreen(term_);
  remove_handlers();
  close(g_sig.wake_read);
  close(g_sig.wake_write);
  g_sig = SignalState{};
}

void TerminalConsole::beep() { ::beep(); }

bool TerminalConsole::too_small() const { return LINES < Screen::Rows || COLS < Screen::Cols; }

void TerminalConsole::redraw_all() {
  shown_valid_ = false;
  small_shown_ = false;
  cursor_shape_ = -1;
  erase();
  clearok(curscr, TRUE);
}

// Stopped with Ctrl-Z from the shell or SIGTSTP: hand the terminal back,
// stop, and take it again when continued.
void TerminalConsole::suspend() {
  send(modes_off_.c_str());
  endwin();
  struct sigaction dfl {
  }, ours{};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(SIGTSTP, &dfl, &ours);
  raise(SIGTSTP);
  sigaction(SIGTSTP, &ours, nullptr);
  refresh(); // back in program mode
  send(modes_on_.c_str());
  redraw_all();
}

// Returns after acting on the signals that came; throws for a terminating one.
void TerminalConsole::handle_signals(const Screen& s) {
  char buf[64];
  while (read(g_sig.wake_read, buf, sizeof buf) > 0) {
  }
  if (g_sig.quit) {
    decoder_.reset();
    decoder_.take_all();
    throw ProgramEnd{128 + int(g_sig.quit)};
  }
  bool redraw = false;
  if (g_sig.tstp) {
    g_sig.tstp = 0;
    suspend();
    redraw = true;
  }
  if (g_sig.cont) {
    g_sig.cont = 0;
    reset_prog_mode(); // the shell may have changed the modes while we were stopped
    send(modes_on_.c_str());
    redraw_all();
    redraw = true;
  }
  if (g_sig.winch) {
    g_sig.winch = 0;
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
      resize_term(ws.ws_row, ws.ws_col);
    redraw_all();
    redraw = true;
  }
  if (redraw) render(s);
}

void TerminalConsole::render_too_small() {
  std::string msg = "Tagomatic needs a terminal of at least 80 x 25 - this one is " + std::to_string(COLS) +
                    " x " + std::to_string(LINES) + ". Please enlarge it.";
  // Break at blanks into lines that fit.
  std::vector<std::string> lines;
  int width = std::max(COLS, 1);
  size_t i = 0;
  while (i < msg.size()) {
    size_t len = std::min(msg.size() - i, size_t(width));
    if (i + len < msg.size()) {
      size_t sp = msg.rfind(' ', i + len);
      if (sp != std::string::npos && sp > i) len = sp - i;
    }
    lines.push_back(msg.substr(i, len));
    i += len;
    while (i < msg.size() && msg[i] == ' ')
      ++i;
  }
  erase();
  curs_set(0);
  cursor_shape_ = 0;
  int top = std::max(0, (LINES - int(lines.size())) / 2);
  short pair = short(colours_ == 16 ? 7 : colours_ == 8 ? 7 : 0);
  attr_set(A_NORMAL, pair, nullptr);
  for (size_t n = 0; n < lines.size() && top + int(n) < LINES; ++n)
    mvaddnstr(top + int(n), std::max(0, (COLS - int(lines[n].size())) / 2), lines[n].c_str(), width);
  attr_set(A_NORMAL, 0, nullptr);
  refresh();
  small_shown_ = true;
  shown_valid_ = false;
}

void TerminalConsole::render(const Screen& s) {
  if (too_small()) {
    if (!small_shown_) render_too_small();
    return;
  }
  if (small_shown_) redraw_all();
  // A larger terminal shows the screen in its middle.
  const int top = (LINES - Screen::Rows) / 2, left = (COLS - Screen::Cols) / 2;
  bool changed = false;
  if (!shown_valid_ || s.generation() != shown_generation_) {
    int fgs = colours_ == 16 ? 16 : 8;
    for (int r = 0; r < Screen::Rows; ++r)
      for (int c = 0; c < Screen::Cols; ++c) {
        Cell cell = s.cell(r + 1, c + 1);
        Cell& old = shown_[size_t(r * Screen::Cols + c)];
        if (shown_valid_ && old == cell) continue;
        old = cell;
        changed = true;
        int fg = cell.attr & 15, bg = (cell.attr >> 4) & 7;
        attr_t a = (cell.attr & 0x80) ? A_BLINK : A_NORMAL;
        short pair = 0;
        if (colours_) {
          pair = short(bg * fgs + (fg % fgs));
          if (fg >= fgs) a |= A_BOLD;
        } else {
          a = monochrome(cell.attr);
        }
        const Glyph& g = glyphs_[cell.ch];
        if (g.acs) {
          mvaddch(top + r, left + c, NCURSES_ACS(g.acs) | a | COLOR_PAIR(pair));
          continue;
        }
        wchar_t wc[2] = {wchar_t(g.wc), L'\0'};
        cchar_t cc;
        setcchar(&cc, wc, a, pair, nullptr);
        mvadd_wch(top + r, left + c, &cc);
      }
    shown_valid_ = true;
    shown_generation_ = s.generation();
  }
  int shape = s.cursor_on() ? (s.insert_cursor() ? 2 : 1) : 0;
  if (shape != cursor_shape_) {
    curs_set(shape);
    cursor_shape_ = shape;
    changed = true;
  }
  int row = std::clamp(s.cursor_row(), 1, int(Screen::Rows)) - 1;
  int col = std::clamp(s.cursor_col(), 1, int(Screen::Cols)) - 1;
  if (shape && (changed || row != cursor_row_ || col != cursor_col_)) {
    move(top + row, left + col);
    cursor_row_ = row;
    cursor_col_ = col;
    changed = true;
  }
  if (changed) refresh();
}

bool TerminalConsole::read_input() {
  unsigned char buf[256];
  ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
  if (n <= 0) return false; // the terminal is gone
  Millis now = now_ms();
  for (ssize_t i = 0; i < n; ++i)
    decoder_.feed(buf[i], now);
  return true;
}

std::optional<int> TerminalConsole::read_key(const Screen& s, int timeout_ms) {
  handle_signals(s);
  render(s);
  Millis end = now_ms() + std::max(timeout_ms, 0);
  for (bool first = true;; first = false) {
    Millis now = now_ms();
    decoder_.expire(now);
    if (too_small()) decoder_.take_all(); // keys are not for a screen nobody sees
    while (decoder_.has_key()) {
      const int k = decoder_.next_key();
      if (!key::is_mouse(k)) return k;
      // The mouse where the screen stands in the terminal; beside it, nothing.
      const key::MouseEvent e = key::mouse_event(k);
      const int row = e.row - (LINES - Screen::Rows) / 2, col = e.col - (COLS - Screen::Cols) / 2;
      if (row >= 1 && row <= Screen::Rows && col >= 1 && col <= Screen::Cols)
        return key::mouse(e.what, row, col);
    }
    if (!first && now >= end) return std::nullopt;
    Millis until = end;
    if (auto d = decoder_.deadline()) until = std::min(until, *d);
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {g_sig.wake_read, POLLIN, 0}};
    int n = poll(fds, 2, int(std::clamp<Millis>(until - now, 0, 60'000)));
    if (n > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) && !read_input()) g_sig.quit = SIGHUP;
    handle_signals(s);
  }
}
