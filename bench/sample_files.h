#pragma once

#include <cstdio>
#include <random>
#include <string>
#include <vector>

// Generated inputs the import benchmarks share; nothing is read from disk.
namespace qw::bench {

// Pseudo-random lower-case words: text that deflates only about 1.6:1, so a Word file of a given
// size holds a realistic amount of XML.
inline std::string words(std::mt19937& random, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t length = 2 + random() % 9;
    for (std::size_t c = 0; c < length; ++c) text += static_cast<char>('a' + random() % 26);
    text += ' ';
  }
  return text;
}

// A PDF and the lines of text written on each of its pages, so that what is read back can be checked.
struct SamplePdf {
  std::string bytes;
  std::vector<std::vector<std::string>> page_lines;  // each line as written, its trailing space included
};

// A PDF of `pages` pages of 45 lines of Helvetica text, laid out after the PDF 1.4 reference.
inline SamplePdf make_sample_pdf(int pages) {
  SamplePdf sample;
  std::mt19937 random(7);
  std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>", "",
                                   "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string kids;
  for (int page = 0; page < pages; ++page) {
    std::string content = "BT /F1 10 Tf 50 750 Td 15 TL";
    std::vector<std::string>& lines = sample.page_lines.emplace_back();
    for (int line = 0; line < 45; ++line) {
      lines.push_back(words(random, 12));
      content += " (" + lines.back() + ") Tj T*";
    }
    content += " ET";
    std::size_t page_object = objects.size() + 1;
    kids += std::to_string(page_object) + " 0 R ";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                      "/Contents " + std::to_string(page_object + 1) + " 0 R >>");
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    pdf += entry;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  sample.bytes = std::move(pdf);
  return sample;
}

inline std::string make_pdf(int pages) { return make_sample_pdf(pages).bytes; }

}  // namespace qw::bench
