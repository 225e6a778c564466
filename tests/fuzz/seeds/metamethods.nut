class V {
  x = 0
  constructor(a) { x = a }
  function _add(o) { return V(x + o.x) }
  function _cmp(o) { return x - o.x }
  function _tostring() { return "V(" + x + ")" }
  function _nexti(i) { if (i == null) return 0; return i + 1 < x ? i + 1 : null }
  function _get(i) { if (typeof i == "integer") return i * 10; throw null }
}
foreach (i, v in V(3)) print(i + "=" + v)
local t = {}.setdelegate({ _call = function(s, a) { return a }, _set = function(k, v) { ::g <- v } })
t.q = 5; print(t(1) + " " + (V(1) < V(2)))
