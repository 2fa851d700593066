// Numbers as text in the bulk writers (grid exports): printf's "%.<digits>g"
// byte for byte, without printf's cost, which dominated writing a grid.
#pragma once

// Longest text tq_FormatG writes (sign, 17 digits, point, exponent), plus room.
constexpr int kFormatGBuffer = 32;

// Writes v as printf("%.*g", digits, v) would in the "C" locale, without a
// terminating zero, to out (at least kFormatGBuffer chars); returns the
// length. digits: 1..17.
int tq_FormatG(char* out, double v, int digits);
