namespace consts {
extern const bool kIsAdminEdition;
const bool kIsAdminEdition = true;
}  // namespace consts
