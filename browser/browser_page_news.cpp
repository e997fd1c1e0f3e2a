#include "browser/browser_page_news.h"

#include <emscripten.h>

#include <string>

#include "screen/code_page_437.h"
#include "screen/keyboard.h"
#include "screen/player_news.h"

namespace drusk {

namespace {

// The page's news handler, if it has one (the program run on a page of its
// own has none); the keys arrive as a list of codes.
EM_JS(void, tellPage,
      (int scene, int move, int column, int row, int facing, const char* message,
       int messageFromEvent, const int* keys, int keyCount, int anyKeyEvent),
      {
          var castle = Module["druskCastle"];
          if (!castle || !castle.news) return;
          castle.news({
              scene : [ "title", "playing", "gameOver" ][scene],
              move : [ "none", "stepped", "turned", "blocked" ][move],
              column : column,
              row : row,
              facing : facing,
              message : UTF8ToString(message),
              messageFromEvent : messageFromEvent != 0,
              keys : Array.from(HEAP32.subarray(keys >> 2, (keys >> 2) + keyCount)),
              anyKeyEvent : anyKeyEvent != 0
          });
      });

void newsToPage(const PlayerNews& news, void*) {
    std::string message = utf8FromCodePage437(news.message);
    tellPage(static_cast<int>(news.scene), static_cast<int>(news.move), news.column, news.row,
             news.facing, message.c_str(), news.messageFromEvent, news.keys, news.keyCount,
             news.anyKeyEvent);
}

}  // namespace

void startPageNews() {
    addNewsListener(newsToPage, nullptr);
}

void stopPageNews() {
    removeNewsListener(newsToPage, nullptr);
}

}  // namespace drusk

// A key from the page's touch controls, as the keyboard would give it: the
// game takes it from the same queue, so every frame is the keyboard's.
extern "C" EMSCRIPTEN_KEEPALIVE void druskPressKey(int code) {
    drusk::pushKey(code);
}
