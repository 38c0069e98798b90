#pragma once

#include <utility>
#include <vector>

#include "convert/convert_file.h"
#include "http/uploaded_file.h"

namespace qw::convert {

// One file of a batch before conversion: the batch import's entry data and the uploaded file.
template <class Entry>
struct BatchUpload {
  Entry entry;
  http::UploadedFile file;
};

// One file of a batch after conversion, its entry data passed through untouched.
template <class Entry>
struct BatchConversion {
  Entry entry;
  ConvertedFile converted;
};

// Every file converted one after the other on the calling thread, in order.
template <class Entry>
std::vector<BatchConversion<Entry>> convert_batch_files(std::vector<BatchUpload<Entry>> uploads) {
  std::vector<BatchConversion<Entry>> converted;
  converted.reserve(uploads.size());
  for (BatchUpload<Entry>& upload : uploads) {
    converted.push_back({std::move(upload.entry),
                         convert_imported_file(std::move(upload.file.filename), std::move(upload.file.media_type),
                                               std::move(upload.file.bytes))});
  }
  return converted;
}

}  // namespace qw::convert
