/*
 * Hands control to the application and exits with status 0 once it returns.
 */
#include "app/run.h"

int main() {
  zpk::app::run();
}
