function inner(a) { local s = "x"; throw a }
function outer() { local f = 1.5; try { inner(7) } catch (e) { return e } }
local r = outer()
const K = -5; enum E { a, b = 3, c }
local arr = [1, 2, 3].map(@(v) v * K).filter(@(i, v) v < -5)
print(r + E.c + arr.len() + "abc".slice(-2).toupper() + (0x7FFFFFFF + 1) + (7 / -2) + (-7 % 3))
local x = null; x.y
