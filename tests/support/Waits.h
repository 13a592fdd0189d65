#pragma once

// How long an end-to-end test waits for the program. A wait bounds a hang, never a speed: the suite
// runs under the sanitizers, eight tests at once, often beside another build, where a step that
// takes a second alone can take a minute. A wait for what must come ends as soon as it comes, so a
// generous bound costs a passing run nothing.
inline constexpr int HangMs = 300000;
