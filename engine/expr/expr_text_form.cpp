#include "engine/expr/expr_text_form.h"

#include "engine/lib/sql_names.h"

namespace tavrix {

namespace {

constexpr const char* kExtractParts[] = {"YEAR",      "MONTH",     "WEEK", "DAY",    "DAYOFWEEK",
                                         "DAYOFYEAR", "HOUR",      "MINUTE", "SECOND", "MSECOND"};

std::string ListOperatorText(const TExpToken& node) {
  std::string text = ExpressionToText(node.GetArg(0)) + " " + node.Text;
  switch (node.Code) {
    case OP_IN:
    case OP_NOT_IN:
      text += " (";
      for (size_t i = 1; i < node.Args.size(); ++i) {
        if (i > 1) text += " , ";
        text += ExpressionToText(node.Args[i]);
      }
      return text + ")";
    case OP_BETWEEN:
    case OP_NOT_BETWEEN:
      return text + " " + ExpressionToText(node.GetArg(1)) + " AND " + ExpressionToText(node.GetArg(2));
    default:  // LIKE, NOT LIKE and the IN sub-query forms
      for (size_t i = 1; i < node.Args.size(); ++i) text += " " + ExpressionToText(node.Args[i]);
      return text;
  }
}

std::string FunctionText(const TExpToken& node) {
  std::string text = node.Text + "(";
  switch (node.Code) {
    case FN_LTRIM:
    case FN_RTRIM:
    case FN_ALLTRIM:
      text += node.Code == FN_LTRIM ? "LEADING" : (node.Code == FN_RTRIM ? "TRAILING" : "BOTH");
      text += " " + ExpressionToText(node.GetArg(0)) + "," + ExpressionToText(node.GetArg(1));
      break;
    case FN_CAST:
      text += ExpressionToText(node.GetArg(0)) + "," + FieldTypeSqlName(node.Type, node.SubType, node.Size, node.Scale);
      break;
    default:
      if (node.Code >= FN_EXTRACT_YEAR && node.Code <= FN_EXTRACT_MSECOND) {
        text += std::string(kExtractParts[node.Code - FN_EXTRACT_YEAR]) + "," + ExpressionToText(node.GetArg(0));
        break;
      }
      for (size_t i = 0; i < node.Args.size(); ++i) {
        if (i > 0) text += ",";
        text += ExpressionToText(node.Args[i]);
      }
      break;
  }
  return text + ")";
}

}  // namespace

std::string ExpressionToText(const TExpToken* node) {
  if (node == nullptr) return std::string();
  switch (node->Kind) {
    case EXP_UNARY:
      // Unary minus and plus already carry their operand's text.
      return node->Code == OP_NOT ? node->Text + " " + ExpressionToText(node->Left) : node->Text;
    case EXP_BINARY:
    case EXP_PREFIX:
      return ExpressionToText(node->Left) + " " + node->Text + " " + ExpressionToText(node->Right);
    case EXP_LIST_OPERATOR:
      return ListOperatorText(*node);
    case EXP_FUNCTION:
      return FunctionText(*node);
    default:  // columns and constants
      return node->Text;
  }
}

}  // namespace tavrix
