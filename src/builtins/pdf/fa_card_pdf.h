#pragma once
// printFaCardToPdf: one fixed-asset card, given by the page as JSON or as "label：value"
// lines, laid out two pairs to a row on A4 portrait pages.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "script/js_call.h"

class TVEKPdfCanvas;

struct TFaCardPdfLine {
  std::string k, v;
};

struct TFaCardPdfSec {
  std::string title;
  std::vector<TFaCardPdfLine> lines;
};

struct TFaCardPdfJob {
  std::string outFile;
  std::string title;
  std::string shopName;
  int32_t shopId = 0;
  std::string period;  // the book's work period, with its year
  std::vector<TFaCardPdfSec> secs;
};

void parseFaCardJson(const std::string& text, TFaCardPdfJob& job);
void parseFaCardText(const std::string& text, TFaCardPdfJob& job);
// The label's width in a pair cell: 108, or 32 % of a cell narrower than 148.
int32_t faCardLabelWidth(int32_t cellWidth);
// Draws the card on a new canvas (the caller saves it): laid out once to count the pages, then drawn.
std::unique_ptr<TVEKPdfCanvas> drawFaCard(const TFaCardPdfJob& job);
// Draws and saves the card; throws what the writer or the file system throws.
std::string buildFaCardPdf(const TFaCardPdfJob& job);

void printFaCardToPdfBuiltin(std::string& result, TFunction* func, const std::string& callText);
