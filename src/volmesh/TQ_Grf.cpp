// Writers of the debug drawing lines, for C files and for file streams.
#include "TQ_Grf.h"

#include <ostream>

// Turns points and lines into text records, with the same fields for C files and streams. Each
// call stands alone and reports no write errors. A numbered point yields two records, both with
// the coordinates.
void GrfPoint(FILE* file, const TQ_Vec& p, const char* label, int number) {
  std::fprintf(file, "p %s %g %g %g\n", label, p.x, p.y, p.z);
  if (number != TQ_GRF_NO_NUMBER)
    std::fprintf(file, "n %s %d %g %g %g\n", label, number, p.x, p.y, p.z);
}

void GrfLine(FILE* file, const TQ_Vec& a, const TQ_Vec& b, const char* label) {
  // Six significant digits are kept, so 1234.5678 becomes 1234.57 and close points may coincide in
  // the drawing.
  std::fprintf(file, "l %s %g %g %g %g %g %g\n", label, a.x, a.y, a.z, b.x, b.y, b.z);
}

void GrfPoint(std::ofstream& out, const TQ_Vec& p, const char* label, int number) {
  out << "p " << label << " " << p.x << " " << p.y << " " << p.z << std::endl;
  if (number != TQ_GRF_NO_NUMBER)
    out << "n " << label << " " << number << " " << p.x << " " << p.y << " " << p.z << std::endl;
}

void GrfLine(std::ofstream& out, const TQ_Vec& a, const TQ_Vec& b, const char* label) {
  out << "l " << label << " " << a.x << " " << a.y << " " << a.z << " " << b.x << " " << b.y
      << " " << b.z << std::endl;
}
