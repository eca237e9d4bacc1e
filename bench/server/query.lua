-- wrk script: one listing query as the client asks for it (multipart body
-- with no closing delimiter), from the environment: QUERY_TYPE (1),
-- QUERY_ORDER (2), QUERY_NAME (empty), QUERY_PAGE (1). With INSERT_EVERY=N
-- every Nth request is a post insert instead (its content digest in
-- INSERT_KEY, the MD5 of 当归 统货 岷县 as the client writes it). At the end
-- it prints one line: "tail p50 A p99 B p99.9 C max D ms".
local B = "640lqnjorpapefkrfhja29uecnvw651c43jdcobvqzrx1og"
local key = os.getenv("TEVRIN_ACCESS_KEY") or "5A3F9C2E7B1D4068"

local function multipart(fields)
  local b = "--" .. B .. "\r\n"
  for _, f in ipairs(fields) do
    b = b .. 'Content-Disposition: form-data; name="' .. f[1] .. '"\r\n\r\n' .. f[2] .. "\r\n--" .. B .. "\r\n"
  end
  return b
end

local headers = { ["Host"] = "127.0.0.1", ["Content-Type"] = "multipart/form-data; boundary=" .. B }
local t = os.getenv("QUERY_TYPE") or "1"
local list = wrk.format("POST", "/AjaxServices/DuzuVavGetInformation.ashx", headers, multipart({
  { "authkey", key }, { "t", t }, { "type", t }, { "api", "1" }, { "order", os.getenv("QUERY_ORDER") or "2" },
  { "name", os.getenv("QUERY_NAME") or "" }, { "page", os.getenv("QUERY_PAGE") or "1" } }))
local every = tonumber(os.getenv("INSERT_EVERY") or "0")
local insert = wrk.format("POST", "/AjaxServices/DuzuVavInsertInformation.ashx", headers, multipart({
  { "api", "供货" }, { "type", "1" }, { "authkey", os.getenv("INSERT_KEY") or "" }, { "name", "当归" },
  { "standard", "统货" }, { "origin", "岷县" }, { "quantity", "10" }, { "unit", "公斤" },
  { "price", "35元/公斤" }, { "province", "甘肃" }, { "contact", "测试" }, { "telephone", "" },
  { "mobile", "13912345678" }, { "address", "" }, { "company", "" }, { "operate", "0" }, { "code", "0" } }))

local n = 0
request = function()
  n = n + 1
  if every > 0 and n % every == 0 then return insert end
  return list
end

done = function(summary, latency, requests)
  io.write(string.format("tail p50 %.3f p99 %.3f p99.9 %.3f max %.3f ms\n", latency:percentile(50) / 1000,
    latency:percentile(99) / 1000, latency:percentile(99.9) / 1000, latency.max / 1000))
end
