// The one message channel of the system. Every warning, error and progress
// line goes through slMessage with a level; a message is shown when its level
// is not above the current debug level (0 by default, raised by -d).
#pragma once

using slMessageFunction = void (*)(const char *text);

void slMessage(int level, const char *format, ...) __attribute__((format(printf, 2, 3)));
void slSetDebugLevel(int level);
int slGetDebugLevel();
void slSetMessageCallbackFunction(slMessageFunction function);
void slStderrMessageCallback(const char *text);
