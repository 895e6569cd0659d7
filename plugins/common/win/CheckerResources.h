// Resource numbers and source files of both checkers' window images (generated into each checker's build
// folder by kestrum_checker_images).
#pragma once

#define KESTRUMLED_ID 102
#define KESTRUMLED_FN "resources/img/KestrumLed.png"
#define SAVE_ID 103
#define SAVE_FN "resources/img/save.png"
