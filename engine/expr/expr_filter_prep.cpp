#include "engine/expr/expr_filter_prep.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/expr/expr_constant_conversion.h"
#include "engine/expr/expr_operators.h"
#include "engine/expr/expr_text_form.h"
#include "engine/expr/expr_text_limits.h"
#include "engine/expr/expr_tree_predicates.h"
#include "engine/expr/expr_verifier.h"
#include "engine/lib/little_endian.h"

namespace tavrix {

namespace {

// How a folded constant relates to the value it was folded from, as the comparison sees them.
enum class Fit : uint8_t {
  kExact,      // equal, or not converted
  kBelow,      // the converted value is smaller (a cut fraction, a value above the type's range)
  kAbove,      // the converted value is greater
  kUnordered,  // NaN: compares with nothing
};

struct Folded {
  TExpTreePtr constant;
  Fit fit = Fit::kExact;
};

// The operator text of a comparison code.
const char* ComparisonText(uint8_t code) {
  switch (code) {
    case OP_EQUAL:
      return "=";
    case OP_NOT_EQUAL:
      return "<>";
    case OP_GREATER:
      return ">";
    case OP_LESS:
      return "<";
    case OP_GREATER_EQUAL:
      return ">=";
    default:  // OP_LESS_EQUAL
      return "<=";
  }
}

TExpTreePtr NewNode() { return TExpTreePtr(std::make_unique<TExpToken>().release()); }

// A copy of the node without operands and arguments.
TExpTreePtr ShallowCopy(const TExpToken& source) {
  TExpTreePtr copy = NewNode();
  copy->Assign(source);
  copy->Left = nullptr;
  copy->Right = nullptr;
  copy->Args.clear();
  copy->Link = nullptr;
  return copy;
}

bool Holds(uint8_t code, const TExpToken& left, const TExpToken& right) {
  TExpToken outcome;
  outcome.Type = FLD_BOOLEAN;
  outcome.Size = 2;
  outcome.AllocData(2);
  EvaluateBinaryOperator(code, left, right, 0, outcome);
  return LoadLE16(outcome.Data()) != 0;
}

Fit FitOf(const TExpToken& converted, const TExpToken& original) {
  if (Holds(OP_EQUAL, converted, original)) return Fit::kExact;
  if (Holds(OP_LESS, converted, original)) return Fit::kBelow;
  if (Holds(OP_GREATER, converted, original)) return Fit::kAbove;
  // Unequal but neither smaller nor greater: a NaN took part.
  return original.Type == FLD_FLOAT ? Fit::kUnordered : Fit::kExact;
}

Folded Fold(const TExpToken& reference, const TExpToken& expression, const TExpEvaluation& with) {
  TExpTreePtr work = CopyExpressionTree(&expression);
  EvaluateExpression(work.get(), with);
  Folded folded;
  folded.constant = NewNode();
  TExpToken& constant = *folded.constant;
  constant.Kind = EXP_CONSTANT;
  constant.Text = expression.Text;
  constant.Query = expression.Query;
  bool cut = false;
  bool converts = false;
  std::vector<uint8_t> converted;
  const bool other_type = work->Type != FLD_STRING && work->Type != reference.Type;
  if (other_type && work->NullFlag == 0) {
    converted.assign(static_cast<size_t>(std::max<int32_t>(reference.Size, 64)), 0);
    ReserveNodeValue(*work);
    converts = ConvertConstantValue(work->Type, work->Data(), reference.Type, cut, converted.data(), reference.Scale);
  }
  // Texts, values of the reference's type and values no rule converts (bytes of the other
  // kind, a MEMO beside a string) keep their own type: the comparison takes them as they are.
  if (!other_type || (work->NullFlag == 0 && !converts)) {
    constant.TakeValue(*work);  // a long text is not copied once more
    // A folded expression reads as the value it became; a constant keeps its own text.
    if (expression.Kind != EXP_CONSTANT) constant.Text = FoldedConstantText(constant, expression);
    return folded;
  }
  constant.AssignValue(*work);
  if (converts) {
    constant.SetSize(std::max(reference.Size, 0));
    if (constant.Size > 0) std::memcpy(constant.Data(), converted.data(), static_cast<size_t>(constant.Size));
    constant.CutFlag = cut ? 1 : 0;
  }
  constant.Type = reference.Type;
  constant.SubType = reference.SubType;
  constant.Size = reference.Size;
  constant.Scale = reference.Scale;
  if (converts) folded.fit = FitOf(constant, *work);
  constant.Text = FoldedConstantText(constant, expression);
  return folded;
}

// A BOOLEAN constant TRUE.
TExpTreePtr TrueConstant() {
  TExpTreePtr node = NewNode();
  node->Kind = EXP_CONSTANT;
  node->Text = "TRUE";
  node->SetBoolValue(true);
  return node;
}

// The node becomes TRUE = TRUE (always) or TRUE <> TRUE (never).
void MakeConstantTest(TExpToken& node, bool always) {
  for (TExpToken* operand : {node.Left, node.Right}) FreeExpressionTree(operand);
  for (TExpToken*& arg : node.Args) FreeExpressionTree(arg);
  node.Args.clear();
  node.Kind = EXP_BINARY;
  node.Code = always ? OP_EQUAL : OP_NOT_EQUAL;
  node.Text = ComparisonText(node.Code);
  node.PrefixLength = 0;
  node.PairFlag = 0;
  node.Left = TrueConstant().release();
  node.Right = TrueConstant().release();
  node.Left->Link = &node;
  node.Right->Link = &node;
}

// UPPER or LOWER of one column, and every other operand the same case conversion.
bool IsCasePair(const TExpToken* tested, const std::vector<const TExpToken*>& others) {
  if (!IsCaseConversionOfColumn(tested)) return false;
  return std::all_of(others.begin(), others.end(),
                     [&](const TExpToken* o) { return IsCaseConversion(o) && o->Code == tested->Code; });
}

bool IsComparison(uint8_t code) { return code >= OP_EQUAL && code <= OP_LESS_EQUAL; }

class Preparer {
 public:
  explicit Preparer(const TFilterPreparation& with) : with_(with) {}

  TExpTreePtr Prepare(const TExpToken& node) {
    switch (node.Kind) {
      case EXP_UNARY:
        if (node.Left == nullptr || TreeHasColumn(node.Left)) return WithOperands(node, false);
        return Fold(node, node).constant;
      case EXP_BINARY:
        return IsComparison(node.Code) ? Comparison(node) : WithOperands(node, true);
      case EXP_LIST_OPERATOR:
        return ListOperator(node);
      case EXP_FUNCTION:
        return Function(node);
      default:  // columns and constants
        return ShallowCopy(node);
    }
  }

 private:
  TExpEvaluation Evaluation() const { return TExpEvaluation{nullptr, with_.LocaleId, with_.Fetcher}; }

  // A DECIMAL beside a FLOAT column stays a DECIMAL: the comparison takes the column's value
  // as a currency count, which a FLOAT constant would not.
  Folded Fold(const TExpToken& reference, const TExpToken& expression) {
    const bool keep_decimal = reference.Type == FLD_FLOAT && expression.Type == FLD_DECIMAL;
    return tavrix::Fold(keep_decimal ? expression : reference, expression, Evaluation());
  }

  // Prepared when it holds a column reference, else folded against the reference.
  TExpToken* PrepareOrFold(const TExpToken* operand, const TExpToken& reference) {
    if (operand == nullptr) return nullptr;
    if (TreeHasColumn(operand)) return Attach(Prepare(*operand));
    return Attach(Fold(reference, *operand).constant);
  }

  TExpToken* Attach(TExpTreePtr child) { return child.release(); }

  // Unary and non-comparison binary operators: operands prepared, or (`fold`) folded
  // against themselves when they hold no column.
  TExpTreePtr WithOperands(const TExpToken& node, bool fold) {
    TExpTreePtr copy = ShallowCopy(node);
    for (auto [from, to] : {std::pair{node.Left, &copy->Left}, std::pair{node.Right, &copy->Right}}) {
      if (from == nullptr) continue;
      *to = fold ? PrepareOrFold(from, *from) : Attach(Prepare(*from));
      (*to)->Link = copy.get();
    }
    return copy;
  }

  void SetArg(TExpToken& parent, size_t i, TExpToken* child) {
    parent.SetArg(i, child);
    if (child != nullptr) child->Link = &parent;
  }

  TExpTreePtr Comparison(const TExpToken& node) {
    TExpTreePtr copy = ShallowCopy(node);
    if (node.Left == nullptr || node.Right == nullptr) return copy;
    copy->PairFlag = IsCasePair(node.Left, {node.Right}) ? 1 : 0;
    copy->Left = Attach(Prepare(*node.Left));
    copy->Left->Link = copy.get();
    Fit fit = Fit::kExact;
    if (TreeHasColumn(node.Right)) {
      copy->Right = Attach(Prepare(*node.Right));
    } else {
      Folded folded = Fold(*node.Left, *node.Right);
      fit = folded.fit;
      copy->Right = Attach(std::move(folded.constant));
    }
    copy->Right->Link = copy.get();
    if (fit != Fit::kExact) {
      AdjustInexactBound(*copy, fit);
    } else {
      MakePartialMatch(*copy);
    }
    return copy;
  }

  // The folded constant lies between two values of the column's type (or past its range):
  // the comparison is rewritten to what it meant for the values the column can hold.
  static void AdjustInexactBound(TExpToken& node, Fit fit) {
    if (node.Code == OP_EQUAL) return MakeConstantTest(node, false);
    if (node.Code == OP_NOT_EQUAL) return MakeConstantTest(node, true);
    if (fit == Fit::kUnordered) return MakeConstantTest(node, false);
    const bool greater = node.Code == OP_GREATER || node.Code == OP_GREATER_EQUAL;
    if (fit == Fit::kBelow) {
      node.Code = greater ? OP_GREATER : OP_LESS_EQUAL;  // the constant is the value below the bound
    } else {
      node.Code = greater ? OP_GREATER_EQUAL : OP_LESS;  // the constant is the value above it
    }
    node.Text = ComparisonText(node.Code);
  }

  // '=' and '<>' against a text: a prefix comparison when a trailing '*' asks for a partial
  // match or case is ignored.
  void MakePartialMatch(TExpToken& node) const {
    TExpToken& text = *node.Right;
    if (text.Kind != EXP_CONSTANT || text.Type != FLD_STRING) return;
    if (node.Code != OP_EQUAL && node.Code != OP_NOT_EQUAL) return;
    std::string value(text.NullFlag != 0 ? std::string_view() : NodeText(text));
    const bool partial = IsPrefixPattern(value, '*', 0);
    if (!with_.CaseInsensitive && !partial) return;
    node.Kind = EXP_PREFIX;
    node.PairFlag = with_.CaseInsensitive ? 1 : 0;
    node.PrefixLength = 0;
    if (!partial || with_.NoPartial) return;
    while (!value.empty() && value.back() == '*') value.pop_back();
    if (value.empty()) return MakeConstantTest(node, node.Code == OP_EQUAL);
    text.SetStringValue(value);
    node.PrefixLength = static_cast<int32_t>(value.size());
  }

  TExpTreePtr ListOperator(const TExpToken& node) {
    TExpTreePtr copy = ShallowCopy(node);
    const TExpToken* tested = node.GetArg(0);
    switch (node.Code) {
      case OP_LIKE:
      case OP_NOT_LIKE:
        return Like(node, std::move(copy));
      case OP_IN_SELECT:
      case OP_NOT_IN_SELECT:
        for (size_t i = 0; i < node.Args.size(); ++i)
          SetArg(*copy, i, node.Args[i] != nullptr ? Attach(Prepare(*node.Args[i])) : nullptr);
        return copy;
      default:  // IN, NOT IN, BETWEEN, NOT BETWEEN
        break;
    }
    if (tested == nullptr) return copy;
    std::vector<const TExpToken*> others(node.Args.begin() + 1, node.Args.end());
    copy->PairFlag = IsCasePair(tested, others) ? 1 : 0;
    SetArg(*copy, 0, Attach(Prepare(*tested)));
    std::vector<Fit> fits(node.Args.size(), Fit::kExact);
    for (size_t i = 1; i < node.Args.size(); ++i) {
      const TExpToken* arg = node.Args[i];
      if (arg == nullptr || TreeHasColumn(arg)) {
        SetArg(*copy, i, PrepareOrFold(arg, *tested));
        continue;
      }
      Folded folded = Fold(*tested, *arg);
      fits[i] = folded.fit;
      SetArg(*copy, i, Attach(std::move(folded.constant)));
    }
    if (node.Code == OP_BETWEEN || node.Code == OP_NOT_BETWEEN) return BetweenBounds(std::move(copy), fits);
    DropUnmatchableMembers(*copy, fits);
    return copy;
  }

  // A member that no value of the tested type equals can never match: it leaves the list. A
  // list left without members is never matched (NOT IN: always true).
  static void DropUnmatchableMembers(TExpToken& node, const std::vector<Fit>& fits) {
    std::vector<TExpToken*> kept{node.Args[0]};
    for (size_t i = 1; i < node.Args.size(); ++i) {
      if (fits[i] == Fit::kExact) {
        kept.push_back(node.Args[i]);
      } else {
        FreeExpressionTree(node.Args[i]);
      }
    }
    const bool dropped = kept.size() < node.Args.size();
    node.Args = std::move(kept);
    if (dropped && node.Args.size() == 1) MakeConstantTest(node, node.Code == OP_NOT_IN);
  }

  // BETWEEN tests value >= low and value <= high. A low bound cut below its constant or a
  // high bound held above it would let in a value the constant excludes: the node then
  // becomes the two comparisons, each adjusted to its constant (NOT BETWEEN: NOT of them).
  static TExpTreePtr BetweenBounds(TExpTreePtr node, const std::vector<Fit>& fits) {
    if (node->Args.size() != 3 || node->Args[1] == nullptr || node->Args[2] == nullptr) return node;
    const bool low_moves = fits[1] == Fit::kBelow || fits[1] == Fit::kUnordered;
    const bool high_moves = fits[2] == Fit::kAbove || fits[2] == Fit::kUnordered;
    if (!low_moves && !high_moves) return node;
    TExpTreePtr low = BoundComparison(OP_GREATER_EQUAL, CopyExpressionTree(node->Args[0]), *node, 1, fits[1]);
    TExpTreePtr high = BoundComparison(OP_LESS_EQUAL, TExpTreePtr(TakeArg(*node, 0)), *node, 2, fits[2]);
    TExpTreePtr both;
    AppendAndCondition(both, std::move(low));
    AppendAndCondition(both, std::move(high));
    if (node->Code == OP_BETWEEN) return both;
    TExpTreePtr negation = BooleanOperator(EXP_UNARY, OP_NOT, "NOT");
    negation->Left = both.release();
    negation->Left->Link = negation.get();
    return negation;
  }

  static TExpToken* TakeArg(TExpToken& node, size_t i) {
    TExpToken* arg = node.Args[i];
    node.Args[i] = nullptr;
    return arg;
  }

  static TExpTreePtr BooleanOperator(uint8_t kind, uint8_t code, const char* text) {
    TExpTreePtr node = NewNode();
    node->Text = text;
    node->Kind = kind;
    node->Code = code;
    node->Type = FLD_BOOLEAN;
    node->Size = 2;
    return node;
  }

  // value <code> the BETWEEN node's bound `i`, which the comparison takes over.
  static TExpTreePtr BoundComparison(uint8_t code, TExpTreePtr value, TExpToken& between, size_t i, Fit fit) {
    TExpTreePtr comparison = BooleanOperator(EXP_BINARY, code, ComparisonText(code));
    comparison->Left = value.release();
    comparison->Right = TakeArg(between, i);
    comparison->Left->Link = comparison.get();
    comparison->Right->Link = comparison.get();
    if (fit != Fit::kExact) AdjustInexactBound(*comparison, fit);
    return comparison;
  }

  TExpTreePtr Like(const TExpToken& node, TExpTreePtr copy) {
    const TExpToken* value = node.GetArg(0);
    const TExpToken* pattern = node.GetArg(1);
    if (value == nullptr || pattern == nullptr) return copy;
    copy->PairFlag = IsCasePair(value, {pattern}) ? 1 : 0;
    SetArg(*copy, 0, Attach(Prepare(*value)));
    SetArg(*copy, 1, PrepareOrFold(pattern, *value));
    if (const TExpToken* escape = node.GetArg(2)) SetArg(*copy, 2, Attach(Prepare(*escape)));
    const TExpToken* escape = copy->GetArg(2);
    const char escape_char =
        escape != nullptr && escape->NullFlag == 0 && escape->BufferCapacity() > 0 ? static_cast<char>(escape->Data()[0]) : 0;
    TExpToken& text = *copy->Args[1];
    if (text.Kind != EXP_CONSTANT || text.Type != FLD_STRING || text.NullFlag != 0) return copy;
    const std::string_view pattern_text = NodeText(text);
    // An escape that is itself a wildcard leaves nothing to read plainly.
    if (escape_char == '%' || escape_char == '_') return copy;
    if (!IsPrefixPattern(pattern_text, '%', escape_char) || pattern_text.find('_') != std::string_view::npos)
      return copy;
    const std::string prefix = LiteralPrefix(pattern_text, escape_char);
    copy->Kind = EXP_PREFIX;
    copy->Code = node.Code == OP_LIKE ? OP_EQUAL : OP_NOT_EQUAL;
    copy->Left = copy->Args[0];
    copy->Right = copy->Args[1];
    copy->Args[0] = nullptr;
    copy->Args[1] = nullptr;
    for (TExpToken*& arg : copy->Args) FreeExpressionTree(arg);
    copy->Args.clear();
    if (prefix.empty()) {
      MakeConstantTest(*copy, node.Code == OP_LIKE);
      return copy;
    }
    copy->Right->SetStringValue(prefix);
    copy->PrefixLength = static_cast<int32_t>(prefix.size());
    return copy;
  }

  // The characters a prefix pattern asks for, before its trailing '%' run; an escaped
  // character stands for itself.
  static std::string LiteralPrefix(std::string_view pattern, char escape) {
    std::string prefix;
    for (size_t i = 0; i < pattern.size(); ++i) {
      const char c = pattern[i];
      if (escape != 0 && c == escape && i + 1 < pattern.size()) {
        prefix += pattern[++i];
      } else if (c == '%') {
        break;
      } else {
        prefix += c;
      }
    }
    return prefix;
  }

  TExpTreePtr Function(const TExpToken& node) {
    TExpTreePtr copy = ShallowCopy(node);
    for (size_t i = 0; i < node.Args.size(); ++i) {
      const TExpToken* arg = node.Args[i];
      // The WHEN and THEN lists of CASE stay lists; their members are folded one by one.
      const bool list = arg != nullptr && arg->Kind == EXP_FUNCTION &&
                        (arg->Code == FN_CASE_WHEN_LIST || arg->Code == FN_CASE_THEN_LIST);
      SetArg(*copy, i, list ? Attach(Prepare(*arg)) : PrepareOrFold(arg, arg == nullptr ? node : *arg));
    }
    return copy;
  }

  const TFilterPreparation& with_;
};

bool HasUnpreparableNode(const TExpToken* node) {
  if (node == nullptr) return false;
  if (node->Kind == EXP_PREFIX || node->Kind == EXP_UNUSED_KIND) return true;
  if (HasUnpreparableNode(node->Left) || HasUnpreparableNode(node->Right)) return true;
  return std::any_of(node->Args.begin(), node->Args.end(), HasUnpreparableNode);
}

}  // namespace

TExpTreePtr EvaluateToConstant(const TExpToken& reference, const TExpToken& expression, const TExpEvaluation& with) {
  return WithMemoryErrors(&expression, [&] { return Fold(reference, expression, with).constant; });
}

TExpTreePtr PrepareFilterTree(const TExpToken* tree, const TFilterPreparation& with) {
  if (tree == nullptr || HasUnpreparableNode(tree)) return nullptr;
  return WithMemoryErrors(tree, [&] { return Preparer(with).Prepare(*tree); });
}

}  // namespace tavrix
