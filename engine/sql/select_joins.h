// How the walk over the joined rows of a SELECT finds the rows of each table at its place in
// the join order (select_joins.cpp).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/expr/expr_tree.h"

namespace tavrix {

class TJoinExpression;

// The rows a walk holds for one table after it has moved on (a group's first row).
constexpr int32_t kHeldRow = -2;

// One table's place in the join order: the join kind that brings its rows, the conditions its
// rows must meet against the rows before it, and the key that finds them. With an index on
// the key column the table is read through that index's range for each row before it, so its
// records are never all held; otherwise its qualifying records are read once and hashed.
struct TJoinLevel {
  uint8_t Kind = 0;                  // 0 cartesian, kInnerJoin, kLeftOuterJoin, kRightOuterJoin
  std::vector<TExpToken*> Tests;     // every one must hold
  TExpToken* Key = nullptr;          // the joined table's column of an equality
  TExpToken* Probe = nullptr;        // the other side, over the tables before it
  TExpToken* KeyCondition = nullptr; // the equality (or the AND tree holding it)
  bool Indexed = false;              // an index leads with the key column, the types alike
  uint8_t Index = 0;
  // The first of the tables written before a RIGHT join turned around (the RIGHT join's table
  // stands before them): the rows of this table and of the tables after it up to GroupEnd either
  // join together, or this and all of them give NULLs once. EndTests: the parts of the RIGHT
  // join's condition tested on the group's whole rows, where a table they name can stand on a
  // NULL row inside the group.
  size_t GroupEnd = 0;
  std::vector<TExpToken*> EndTests;
};

// A RIGHT join walked turned around: the positions, in join order, of the tables written before
// it, stepped as one LEFT OUTER group after the RIGHT join's table.
struct TRightGroup {
  size_t Start = 0;
  size_t End = 0;  // one past the last
  const TJoinExpression* Join = nullptr;
};

}  // namespace tavrix
